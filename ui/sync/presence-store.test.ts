import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { PresenceInfo } from './types';

let sessionClient: unknown = null;
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient,
}));
const { usePresenceStore } = await import('./presence-store');

const entry = (userId: string): PresenceInfo => ({ userId, presence: 'online', lastActiveAgo: 5, statusMsg: null });

function fakeClient(status: Record<string, unknown> | Promise<Record<string, unknown>> = { presence: 'online' }) {
  return {
    setSyncPresence: vi.fn(async () => {}),
    setPresence: vi.fn(async () => {}),
    getPresence: vi.fn(async () => status),
  };
}

beforeEach(() => usePresenceStore.getState().resetState());

describe('own presence', () => {
  test.each(['online', 'unavailable', 'offline'] as const)('choosing %s tells the server and sets it for the syncs to come', (presence) => {
    const client = fakeClient();
    sessionClient = client;
    usePresenceStore.getState().setOwnPresence('@me:hs', presence, 'Out for lunch');
    expect(client.setSyncPresence).toHaveBeenCalledWith(presence);
    expect(client.setPresence).toHaveBeenCalledWith({ presence, status_msg: 'Out for lunch' });
    expect(usePresenceStore.getState().presenceByUser.get('@me:hs')).toMatchObject({ presence, statusMsg: 'Out for lunch' });
  });

  test('after signing in, the status message and presence the server holds fill the own entry; "unavailable" goes on in the syncs', async () => {
    const client = fakeClient({ presence: 'unavailable', status_msg: 'Out for lunch' });
    sessionClient = client;
    await usePresenceStore.getState().loadOwnPresence('@me:hs');
    expect(usePresenceStore.getState().presenceByUser.get('@me:hs')).toMatchObject({ presence: 'unavailable', statusMsg: 'Out for lunch' });
    expect(client.setSyncPresence).toHaveBeenCalledWith('unavailable');
  });

  test.each([
    ['no status message', { presence: 'online' }, { presence: 'online', statusMsg: null }],
    ['an unknown presence and a message that is not text', { presence: 'busy', status_msg: 7 }, { presence: 'online', statusMsg: null }],
  ])('the server answers %s', async (_, answer, want) => {
    const client = fakeClient(answer);
    sessionClient = client;
    await usePresenceStore.getState().loadOwnPresence('@me:hs');
    expect(usePresenceStore.getState().presenceByUser.get('@me:hs')).toMatchObject(want);
    expect(client.setSyncPresence).not.toHaveBeenCalled();
  });

  test("a choice made while the server's answer was on its way wins; a failed request leaves the entry empty", async () => {
    let answer!: (v: Record<string, unknown>) => void;
    const client = fakeClient(new Promise((r) => (answer = r)));
    sessionClient = client;
    const loading = usePresenceStore.getState().loadOwnPresence('@me:hs');
    usePresenceStore.getState().setOwnPresence('@me:hs', 'offline');
    answer({ presence: 'online', status_msg: 'old' });
    await loading;
    expect(usePresenceStore.getState().presenceByUser.get('@me:hs')).toMatchObject({ presence: 'offline', statusMsg: null });

    usePresenceStore.getState().resetState();
    sessionClient = { ...fakeClient(), getPresence: async () => Promise.reject(new Error('M_FORBIDDEN')) };
    await usePresenceStore.getState().loadOwnPresence('@me:hs');
    expect(usePresenceStore.getState().presenceByUser.has('@me:hs')).toBe(false);
  });
});

test('the 501st user written drops the one written longest ago; rewriting a user moves it last', () => {
  const s = usePresenceStore.getState();
  for (let i = 0; i < 500; i++) s.setPresence(`@u${i}:hs`, entry(`@u${i}:hs`));
  s.setPresence('@u0:hs', entry('@u0:hs'));
  expect(usePresenceStore.getState().presenceByUser.size).toBe(500);
  s.setPresence('@new:hs', entry('@new:hs'));
  const users = [...usePresenceStore.getState().presenceByUser.keys()];
  expect(users).toHaveLength(500);
  expect(users).not.toContain('@u1:hs');
  expect(users.slice(-2)).toEqual(['@u0:hs', '@new:hs']);
});

test.each([
  ['a status message', 'lunch', { presence: 'unavailable', status_msg: 'lunch' }, 'lunch'],
  ['an empty status message', '', { presence: 'unavailable' }, ''],
  ['no status message', undefined, { presence: 'unavailable' }, null],
])('setOwnPresence with %s writes the entry and tells the homeserver', async (_name, msg, body, stored) => {
  const client = fakeClient();
  sessionClient = client;
  usePresenceStore.getState().setOwnPresence('@me:hs.test', 'unavailable', msg);
  expect(client.setPresence).toHaveBeenCalledWith(body);
  expect(usePresenceStore.getState().presenceByUser.get('@me:hs.test')).toEqual({
    userId: '@me:hs.test',
    presence: 'unavailable',
    lastActiveAgo: null,
    statusMsg: stored,
  });
});

test('a refused presence request keeps the local entry', async () => {
  const client = { ...fakeClient(), setPresence: vi.fn(async () => Promise.reject(new Error('nope'))) };
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  sessionClient = client;
  usePresenceStore.getState().setOwnPresence('@me:hs.test', 'offline');
  await vi.waitFor(() => expect(logged).toHaveBeenCalled());
  expect(usePresenceStore.getState().presenceByUser.get('@me:hs.test')?.presence).toBe('offline');
  logged.mockRestore();
});
