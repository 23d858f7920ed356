import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { addRoom, create, makeClient, type EventFixture } from '../../testing/fixtures/rooms';

const seam = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => seam.client,
}));
const { useBridgeStore, BRIDGE_PROTOCOLS } = await import('./bridge-store');

const ROOM = '!room:hs.test';
const bridge = (type: string, stateKey: string, content: Record<string, unknown>): EventFixture => ({ type, stateKey, content });

let client: MatrixClient;
const store = () => useBridgeStore.getState();

beforeEach(() => {
  client = makeClient();
  seam.client = client;
  store().resetState();
});
afterEach(() => {
  seam.client = null;
  vi.useRealTimers();
});

test('bridges from both event types, de-duplicated by bot and protocol, with malformed fields left out', async () => {
  vi.useFakeTimers({ now: 1_700_000_000_000 });
  await addRoom(client, {
    roomId: ROOM,
    state: [
      create(),
      bridge('m.bridge', 'tg', {
        bridge: { bot_user_id: '@tg:hs.test' },
        protocol: { id: 'telegram' },
        network: { id: 'tg-net', name: 7 },
        channel: { name: 'Group', topic: 'Chat' },
        user: 'not-an-object',
        updated_at: 1_600_000_000_000,
      }),
      bridge('m.bridge', 'text-bridge', { bridge: 'just text', protocol: { id: 'irc' } }),
      bridge('m.bridge', 'no-bridge', { protocol: { id: 'slack' } }),
      bridge('m.bridge', 'empty-bridge', { bridge: {}, protocol: { id: 'slack' } }),
      bridge('uk.half-shot.msc3776.bridge', 'tg-old', { bridge: { bot_user_id: '@tg:hs.test' }, protocol: { id: 'telegram' } }),
      bridge('uk.half-shot.msc3776.bridge', 'sig', {
        bridge: { bot_user_id: 5 },
        protocol: 'signal',
        user: { id: '@remote:signal', name: 'Remote' },
        updated_at: '2024',
      }),
    ],
  });
  await store().loadBridges(ROOM);
  expect(store().getBridgesForRoom(ROOM)).toEqual([
    {
      bridgeBotUserId: '@tg:hs.test',
      protocol: 'telegram',
      isConnected: true,
      lastActivityTs: 1_600_000_000_000,
      networkId: 'tg-net',
      channelName: 'Group',
      channelTopic: 'Chat',
    },
    { bridgeBotUserId: '', protocol: 'irc', isConnected: true, lastActivityTs: 1_700_000_000_000 },
    {
      bridgeBotUserId: '',
      protocol: 'unknown',
      isConnected: true,
      lastActivityTs: 1_700_000_000_000,
      remoteUserId: '@remote:signal',
      remoteUserDisplayName: 'Remote',
    },
  ]);
  expect(store().getConnectionStatus(ROOM, 'telegram')).toBe('connected');
  expect(store().getConnectionStatus(ROOM, 'discord')).toBe('unknown');
  expect(store().getConnectionStatus('!other:hs.test', 'telegram')).toBe('unknown');
  expect(store().isAnyBridgeConnected(ROOM)).toBe(true);
});

test('a room without bridge events gets an empty list and status map; unknown rooms are not loaded', async () => {
  await addRoom(client, { roomId: ROOM, state: [create()] });
  await store().loadBridges(ROOM);
  await store().loadBridges('!unknown:hs.test');
  expect(store().bridgesByRoom).toEqual({ [ROOM]: [] });
  expect({ ...store().connectionStatus[ROOM] }).toEqual({});
  expect(store().isAnyBridgeConnected(ROOM)).toBe(false);
});

test('a protocol id named like an object property is an ordinary key', async () => {
  await addRoom(client, {
    roomId: ROOM,
    state: [create(), bridge('m.bridge', 'x', { bridge: { bot_user_id: '@b:hs.test' }, protocol: { id: '__proto__' } })],
  });
  await store().loadBridges(ROOM);
  expect(store().getConnectionStatus(ROOM, '__proto__')).toBe('connected');
  expect(store().getConnectionStatus(ROOM, 'toString')).toBe('unknown');
});

test('the supported protocols, in order', () => {
  expect(Object.values(BRIDGE_PROTOCOLS)).toEqual(['irc', 'telegram', 'discord', 'slack', 'signal', 'whatsapp', 'facebook', 'twitter', 'instagram']);
  for (const [k, v] of Object.entries(BRIDGE_PROTOCOLS)) expect(k).toBe(v);
});
