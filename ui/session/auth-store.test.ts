import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeHost } from '../../testing/fixtures/fake-host';

// The client lifecycle is observed, not run: sign-out must stop the client at
// once and drop it only after its own synchronous links.
const order: string[] = [];
vi.mock('./matrix-client', () => ({
  destroyMatrixClient: vi.fn(async () => {
    order.push('stop client');
    await Promise.resolve();
    order.push('drop client');
  }),
  initMatrixClient: vi.fn(),
  getClient: vi.fn(() => null),
  setSessionLoggedOutHandler: vi.fn(),
  fetchOwnProfile: vi.fn(async () => ({ displayName: 'Alice', avatarUrl: null })),
}));
vi.mock('./local-databases', () => ({
  clearAllDatabases: vi.fn(async () => {
    order.push('clear databases');
  }),
}));
// Homeserver requests are watched at the page's fetch, whichever transport carries them.
vi.mock('./http-fetch', () => ({
  getHttpFetch: () => (input: RequestInfo | URL, init?: RequestInit) => globalThis.fetch(input, init),
  loadHostHttp: async () => {},
}));

type Modules = {
  auth: typeof import('./auth-store');
  links: typeof import('./session-links');
  restore: typeof import('./session-restore');
  client: typeof import('./matrix-client');
  databases: typeof import('./local-databases');
};
async function load(): Promise<Modules> {
  vi.resetModules();
  const [auth, links, restore, client] = await Promise.all([
    import('./auth-store'),
    import('./session-links'),
    import('./session-restore'),
    import('./matrix-client'),
  ]);
  return { auth, links, restore, client, databases: await import('./local-databases') };
}

class MemoryStorage {
  data = new Map<string, string>();
  getItem = (k: string) => this.data.get(k) ?? null;
  setItem = (k: string, v: string) => void this.data.set(k, v);
  removeItem = (k: string) => void this.data.delete(k);
}
let storage: MemoryStorage;
beforeEach(() => {
  order.length = 0;
  storage = new MemoryStorage();
  vi.stubGlobal('localStorage', storage);
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  FakeHost.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const creds = { accessToken: 'tok', userId: '@a:hs.test', deviceId: 'DEV', homeserverUrl: 'https://hs.test', storeKey: new Uint8Array(32).fill(9) };

describe('AuthStore', () => {
  test('credentials go to the vault; local storage holds only the non-secret part', async () => {
    const host = new FakeHost().install();
    const { auth } = await load();
    auth.restoreAuthStore();
    await auth.useAuthStore.getState().setCredentials(creds);
    auth.useAuthStore.getState().setProfile('Alice', null);
    expect(host.readVault(host.vaultPath, host.vaultPassword() as string, 'matrix.accessToken')).toEqual(new TextEncoder().encode('tok'));
    expect(host.readVault(host.vaultPath, host.vaultPassword() as string, 'matrix.storeKey')).not.toBeNull();
    expect(JSON.parse(storage.getItem('vexlorin-auth')!)).toEqual({
      state: { isLoggedIn: true, userId: '@a:hs.test', homeserverUrl: 'https://hs.test', displayName: 'Alice', avatarUrl: null },
      version: 0,
    });
  });

  test('a failed vault write sets nothing and reaches the caller', async () => {
    const host = new FakeHost().install();
    host.fail({ command: 'plugin:vault|save', error: 'disk full' });
    const { auth } = await load();
    auth.restoreAuthStore();
    await expect(auth.useAuthStore.getState().setCredentials(creds)).rejects.toThrow('disk full');
    expect(auth.useAuthStore.getState().isLoggedIn).toBe(false);
  });

  test.each([
    ['not JSON', '{oops'],
    ['wrong field types', '{"state":{"isLoggedIn":"yes","userId":5},"version":0}'],
  ])('a stored record that is %s still opens the hydration gate, signed out', async (_name, text) => {
    storage.setItem('vexlorin-auth', text);
    const { auth } = await load();
    auth.restoreAuthStore();
    await auth.waitForAuthHydration();
    expect(auth.useAuthStore.getState()).toMatchObject({ isLoggedIn: false, userId: null });
  });

  test('sign-out runs its steps in order, clears the store and keeps nothing secret', async () => {
    new FakeHost().install();
    const { auth, links } = await load();
    auth.restoreAuthStore();
    await auth.useAuthStore.getState().setCredentials(creds);
    links.provideRoomModel({ listeners: { attach: () => {}, detach: () => void order.push('detach listeners') }, useSyncState: () => null });
    // Registered in reverse on purpose: the sequence, not the registration, orders them.
    for (const name of [...links.SIGN_OUT_CALLS].reverse()) {
      links.registerSignOutCall(name, () => {
        order.push(name);
        if (name === 'forgetCallFocus') throw new Error('no call');
      });
    }
    for (const name of [...links.SESSION_STORES].reverse()) links.registerSessionStore(name, () => void order.push(`reset ${name}`));
    expect(() => links.registerSessionStore('RoomStore', () => {})).toThrow('sign-out step "RoomStore" is registered twice');

    const { useOwnProfileStore } = await import('./own-profile');
    useOwnProfileStore.setState({ profile: { userId: creds.userId, displayName: 'Alice', avatarMxc: null } });

    auth.useAuthStore.getState().logout();
    order.push('logout returned');
    expect(auth.useAuthStore.getState()).toMatchObject({ isLoggedIn: false, userId: null, accessToken: null, deviceId: null, homeserverUrl: null });
    expect(useOwnProfileStore.getState().profile).toBeNull();
    await vi.waitFor(() => expect(order).toContain('detach listeners'));

    expect(order).toEqual([
      'stop client',
      ...links.SIGN_OUT_CALLS,
      'clear databases',
      ...links.SESSION_STORES.map((n) => `reset ${n}`),
      'logout returned',
      'drop client',
      'detach listeners',
    ]);
    expect(console.warn).toHaveBeenCalledWith('forgetCallFocus failed during logout:', expect.any(Error));
    await vi.waitFor(async () => expect(await import('./secure-store').then((s) => s.getSecret('matrix.accessToken'))).toBeNull());
  });
});

describe('the sign-out the user asks for', () => {
  async function signedIn() {
    new FakeHost().install();
    const loaded = await load();
    loaded.auth.restoreAuthStore();
    await loaded.auth.useAuthStore.getState().setCredentials(creds);
    return loaded;
  }

  test.each([
    ['the server ends the session', null, () => Promise.resolve(new Response('{}', { status: 200 }))],
    ['the token is already dead', null, () => Promise.resolve(new Response('{"errcode":"M_UNKNOWN_TOKEN"}', { status: 401 }))],
    ['the server fails', null, () => Promise.resolve(new Response('{}', { status: 500 }))],
    ['the server is unreachable', 'notEndedOnServer', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('%s: the logout request comes first, then the whole local teardown; the login page is told %s', async (_name, told, answer) => {
    const { auth } = await signedIn();
    const fetchFn = vi.fn<typeof fetch>().mockImplementation(async () => {
      order.push('POST logout');
      return answer();
    });
    vi.stubGlobal('fetch', fetchFn);

    const first = auth.useAuthStore.getState().signOut();
    const second = auth.useAuthStore.getState().signOut();
    expect(second).toBe(first);
    expect(auth.useAuthStore.getState().isLoggedIn).toBe(true);
    await first;

    expect(fetchFn).toHaveBeenCalledTimes(1);
    expect(fetchFn.mock.calls[0][0]).toBe('https://hs.test/_matrix/client/v3/logout');
    expect(fetchFn.mock.calls[0][1]).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer tok' } });
    expect(order.slice(0, 3)).toEqual(['POST logout', 'stop client', 'clear databases']);
    expect(auth.useAuthStore.getState()).toMatchObject({ isLoggedIn: false, accessToken: null });
    const { useSessionEndStore } = await import('./session-ended');
    expect(useSessionEndStore.getState().reason).toBe(told);
  });

  test('without a known token only the local teardown runs', async () => {
    const { auth } = await load();
    auth.restoreAuthStore();
    const fetchFn = vi.fn<typeof fetch>();
    vi.stubGlobal('fetch', fetchFn);
    await auth.useAuthStore.getState().signOut();
    expect(fetchFn).not.toHaveBeenCalled();
    expect(order).toContain('stop client');
  });
});

describe('session restore', () => {
  function signedInRecord() {
    storage.setItem(
      'vexlorin-auth',
      JSON.stringify({ state: { isLoggedIn: true, userId: '@a:hs.test', homeserverUrl: 'https://hs.test' }, version: 0 }),
    );
  }

  // The record of a session the vault keeps (a session kept in memory writes none).
  test('without stored secrets (a vault without its records) it warns and signs out', async () => {
    signedInRecord();
    new FakeHost().install();
    const { auth, restore, databases } = await load();
    auth.restoreAuthStore();
    expect(await restore.restoreSession()).toEqual({ kind: 'signedOut' });
    expect(console.warn).toHaveBeenCalledWith('MainPage mounted without stored credentials \u2014 logging out.');
    expect(databases.clearAllDatabases).toHaveBeenCalled();
    expect(auth.useAuthStore.getState().isLoggedIn).toBe(false);
  });

  test('a vault that does not open keeps the session and its databases', async () => {
    signedInRecord();
    const host = new FakeHost().install();
    host.writeVault(host.vaultPath, 'g'.repeat(64), { 'matrix.accessToken': new TextEncoder().encode('tok') });
    host.vaultPassword = () => Promise.reject('keyring get failed: the collection is locked');
    const { auth, restore, client, databases } = await load();
    auth.restoreAuthStore();
    const result = await restore.restoreSession();
    expect(result).toMatchObject({ kind: 'blocked', vaultLocked: true });
    expect(databases.clearAllDatabases).not.toHaveBeenCalled();
    expect(client.destroyMatrixClient).not.toHaveBeenCalled();
    expect(auth.useAuthStore.getState().isLoggedIn).toBe(true);
    expect(host.files.has(host.vaultPath)).toBe(true);

    // the keyring is unlocked now: Retry restores the session
    host.vaultPassword = () => 'g'.repeat(64);
    host.writeVault(host.vaultPath, 'g'.repeat(64), {
      'matrix.accessToken': new TextEncoder().encode('tok'),
      'matrix.deviceId': new TextEncoder().encode('DEV'),
    });
    vi.mocked(client.initMatrixClient).mockResolvedValue({ on: () => {}, off: () => {} } as never);
    expect(await restore.restoreSession()).toEqual({ kind: 'restored' });
    expect(client.initMatrixClient).toHaveBeenCalledWith('https://hs.test', 'tok', '@a:hs.test', 'DEV', { storeKey: null, inMemory: false });
    expect(auth.useAuthStore.getState().displayName).toBe('Alice');
  });

  test('a failing read of an opened vault does not leave the restore hanging', async () => {
    signedInRecord();
    const host = new FakeHost().install();
    host.fail({ command: 'plugin:vault|get_store_record', error: 'record corrupt', times: 3 });
    const { auth, restore, databases } = await load();
    auth.restoreAuthStore();
    expect(await restore.restoreSession()).toMatchObject({ kind: 'blocked', reason: 'record corrupt', vaultLocked: false });
    expect(databases.clearAllDatabases).not.toHaveBeenCalled();
  });

  test('a client that fails to start signs out with the error, locally: the session may still be good', async () => {
    signedInRecord();
    new FakeHost().install();
    const fetchFn = vi.fn<typeof fetch>();
    vi.stubGlobal('fetch', fetchFn);
    const { auth, restore, client } = await load();
    auth.restoreAuthStore();
    const secure = await import('./secure-store');
    await secure.setSecret('matrix.accessToken', 'tok');
    await secure.setSecret('matrix.deviceId', 'DEV');
    vi.mocked(client.initMatrixClient).mockRejectedValue(new Error('sync failed twice'));
    expect(await restore.restoreSession()).toEqual({ kind: 'signedOut' });
    expect(console.error).toHaveBeenCalledWith('Session restore failed:', expect.any(Error));
    expect(auth.useAuthStore.getState().isLoggedIn).toBe(false);
    expect(fetchFn).not.toHaveBeenCalled();
  });
});
