import 'fake-indexeddb/auto';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { isEmptySync, SyncStore } from './sync-store';

type SyncData = Parameters<SyncStore['setSyncData']>[0];

const FIVE_MINUTES = 5 * 60_000;
const keyCounts = { device_one_time_keys_count: { signed_curve25519: 50 }, device_unused_fallback_key_types: ['signed_curve25519'] };
const empty = (token: string) => ({ next_batch: token, ...keyCounts }) as unknown as SyncData;
const withMessage = (token: string) =>
  ({
    next_batch: token,
    rooms: {
      join: {
        '!a:hs.test': {
          timeline: {
            events: [{ type: 'm.room.message', event_id: `$${token}`, sender: '@a:hs.test', origin_server_ts: 1, content: { body: 'hi' } }],
          },
        },
      },
    },
  }) as unknown as SyncData;

afterEach(() => vi.restoreAllMocks());

describe('isEmptySync', () => {
  test.each([
    ['token and key counts only', empty('s1'), true],
    [
      'empty sections',
      { next_batch: 's1', rooms: { join: {}, invite: {}, leave: {} }, account_data: { events: [] }, device_lists: { changed: [], left: [] } },
      true,
    ],
    ['a joined room', withMessage('s1'), false],
    ['account data', { next_batch: 's1', account_data: { events: [{ type: 'm.direct', content: {} }] } }, false],
    ['presence', { next_batch: 's1', presence: { events: [{ type: 'm.presence', sender: '@a:hs.test', content: {} }] } }, false],
    ['a device list change', { next_batch: 's1', device_lists: { changed: ['@a:hs.test'] } }, false],
    ['to-device messages', { next_batch: 's1', to_device: { events: [{ type: 'm.room_key' }] } }, false],
    ['an unknown section', { next_batch: 's1', 'org.example.new': 'x' }, false],
    ['deep nesting counts as data', { next_batch: 's1', rooms: { join: { '!a:hs.test': { x: { y: {} } } } } }, false],
  ])('%s', (_name, data, want) => {
    expect(isEmptySync(data as unknown as SyncData)).toBe(want);
  });
});

describe('the sync store', () => {
  async function started(name: string) {
    const store = new SyncStore({ indexedDB: globalThis.indexedDB, dbName: name });
    await store.startup();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const writes = vi.spyOn(store.backend, 'syncToDatabase');
    let now = Date.now();
    vi.spyOn(Date, 'now').mockImplementation(() => now);
    // One sync as the library runs it: data in, then the save when it is due.
    const sync = async (data: SyncData, minutesLater = 6) => {
      now += (minutesLater * FIVE_MINUTES) / 5;
      await store.setSyncData(data);
      if (store.wantsSave()) await store.save();
    };
    return { store, writes, sync };
  }

  test('writes what syncs brought, and no due write after only empty syncs', async () => {
    const { writes, sync } = await started('quiet');
    await sync(withMessage('s1'));
    expect(writes).toHaveBeenCalledTimes(1);
    for (const token of ['s2', 's3', 's4']) await sync(empty(token));
    expect(writes).toHaveBeenCalledTimes(1);
    // Data after the quiet stretch is written at the next sync, the write being due.
    await sync(withMessage('s5'), 1);
    expect(writes).toHaveBeenCalledTimes(2);
  });

  test('data is still written no more than every five minutes', async () => {
    const { writes, sync } = await started('busy');
    await sync(withMessage('s1'));
    await sync(withMessage('s2'), 1);
    await sync(empty('s3'), 1);
    expect(writes).toHaveBeenCalledTimes(1);
    await sync(empty('s4'), 4);
    expect(writes).toHaveBeenCalledTimes(2);
  });

  test('the first due write after start-up runs, and a forced one always', async () => {
    const { store, writes, sync } = await started('first');
    await sync(empty('s1'));
    expect(writes).toHaveBeenCalledTimes(1);
    await store.save(true);
    expect(writes).toHaveBeenCalledTimes(2);
  });

  test('a store opened again holds the data of the last write', async () => {
    const { sync } = await started('reopened');
    await sync(withMessage('s1'));
    await sync(empty('s2'));
    const again = new SyncStore({ indexedDB: globalThis.indexedDB, dbName: 'reopened' });
    await again.startup();
    const saved = await again.getSavedSync();
    expect(saved?.nextBatch).toBe('s1');
    expect(Object.keys(saved?.roomsData.join ?? {})).toEqual(['!a:hs.test']);
  });
});
