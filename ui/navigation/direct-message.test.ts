import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { openDirectMessage } from './direct-message';

const BOB = '@bob:hs';

interface Fake {
  local: Record<string, unknown> | null;
  server: () => Promise<unknown>;
  written: unknown[];
  created: number;
}

function fakeClient(f: Fake): MatrixClient {
  return {
    getRooms: () => [],
    getSafeUserId: () => '@me:hs',
    getAccountData: () => (f.local ? { getContent: () => f.local } : undefined),
    http: { authedRequest: () => f.server() },
    createRoom: async () => {
      f.created += 1;
      await new Promise((r) => setTimeout(r, 5));
      return { room_id: `!new${f.created}` };
    },
    setAccountData: async (_type: string, content: unknown) => {
      f.written.push(content);
      return {};
    },
  } as unknown as MatrixClient;
}

let f: Fake;
beforeEach(() => {
  f = { local: null, server: () => Promise.resolve({}), written: [], created: 0 };
  vi.restoreAllMocks();
});

describe('"m.direct" after a new direct room', () => {
  test('without a local copy it is read from the homeserver, and its other entries are kept', async () => {
    f.server = () => Promise.resolve({ '@eve:hs': ['!e'], '@odd:hs': 5 });
    expect(await openDirectMessage(fakeClient(f), BOB)).toBe('!new1');
    expect(f.written).toEqual([{ '@eve:hs': ['!e'], '@odd:hs': 5, [BOB]: ['!new1'] }]);
  });

  test('absent on the homeserver (404) counts as empty', async () => {
    f.server = () => Promise.reject(Object.assign(new Error('nf'), { httpStatus: 404, errcode: 'M_NOT_FOUND' }));
    await openDirectMessage(fakeClient(f), BOB);
    expect(f.written).toEqual([{ [BOB]: ['!new1'] }]);
  });

  test('any other failure writes nothing, logs the warning, and still opens the room', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    f.server = () => Promise.reject(Object.assign(new Error('down'), { httpStatus: 502 }));
    expect(await openDirectMessage(fakeClient(f), BOB)).toBe('!new1');
    expect(f.written).toEqual([]);
    expect(warn).toHaveBeenCalledWith('Failed to update m.direct:', expect.any(Error));
  });

  test('the local copy is used when there is one', async () => {
    f.local = { '@eve:hs': ['!e'] };
    f.server = () => Promise.reject(new Error('must not be asked'));
    await openDirectMessage(fakeClient(f), BOB);
    expect(f.written).toEqual([{ '@eve:hs': ['!e'], [BOB]: ['!new1'] }]);
  });
});

test('two calls at once create one room', async () => {
  const client = fakeClient(f);
  const [a, b] = await Promise.all([openDirectMessage(client, BOB), openDirectMessage(client, BOB)]);
  expect([a, b, f.created]).toEqual(['!new1', '!new1', 1]);
});
