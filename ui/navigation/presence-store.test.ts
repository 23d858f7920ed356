import { beforeEach, describe, expect, test, vi } from 'vitest';

let sessionClient: unknown = null;
vi.mock('./seams', () => ({ getClient: () => sessionClient }));
const { usePresenceStore } = await import('./presence-store');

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
