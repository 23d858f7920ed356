import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeHost } from '../../testing/fixtures/fake-host';
import { stubLocalStorage } from './test-support/local-storage';

// A session kept in memory only, at the moment its page hides: what goes out
// to the homeserver, watched at the page's fetch.
let fetchFn: ReturnType<typeof vi.fn<typeof fetch>>;
beforeEach(() => {
  vi.resetModules();
  fetchFn = vi.fn<typeof fetch>().mockResolvedValue(new Response('{}'));
  vi.stubGlobal('fetch', fetchFn);
  vi.stubGlobal('localStorage', { getItem: () => null, setItem: () => {}, removeItem: () => {} });
});
afterEach(() => {
  FakeHost.uninstall();
  vi.unstubAllGlobals();
});

test.each([
  ['in the desktop app without a keyring, whose close steps end the session: nothing', true, []],
  ['in a browser: the one revocation that can outlive the page', false, ['https://hs.test/_matrix/client/v3/logout?access_token=tok']],
])('page hide %s', async (_name, host, sent) => {
  if (host) new FakeHost().install();
  const { useVaultNoticeStore } = await import('./vault-notice');
  if (host) useVaultNoticeStore.getState().announceMemoryOnly();
  const { useAuthStore } = await import('./auth-store');
  useAuthStore.setState({ isLoggedIn: true, accessToken: 'tok', homeserverUrl: 'https://hs.test' });
  const { revokeUnrestorableSession } = await import('./page-unload');
  revokeUnrestorableSession();
  expect(fetchFn.mock.calls.map(([url]) => String(url))).toEqual(sent);
  for (const [, init] of fetchFn.mock.calls) expect(init).toMatchObject({ method: 'POST', keepalive: true });
});

// A session kept in memory only writes nothing of the account to local
// storage (its auth record, its own accent colour and background): nothing
// is left to clear however it ends, a kill included. A session the vault
// keeps stays recorded for the next start.
describe('what a session leaves in local storage', () => {
  let storage: Map<string, string>;
  let page: EventTarget;
  beforeEach(() => {
    storage = stubLocalStorage();
    // The stores that write through `window.localStorage` find the same one.
    page = Object.assign(new EventTarget(), { localStorage: globalThis.localStorage });
    vi.stubGlobal('window', page);
  });
  afterEach(() => vi.useRealTimers());
  const stored = (key: string) => (JSON.parse(storage.get(key) ?? '{}') as { state?: Record<string, unknown> }).state;
  const holdingAccount = () => [...storage].filter(([, v]) => v.includes('@a:hs.test') || v.includes('#ef4444')).map(([k]) => k);
  const creds = { accessToken: 'tok', userId: '@a:hs.test', deviceId: 'DEV', homeserverUrl: 'https://hs.test' };

  // Signs in (the vault decides where the secrets go), sets the profile and
  // the session's own colour and background.
  async function signedIn(host: FakeHost | null, keyring: boolean) {
    if (host && !keyring) host.vaultPassword = () => '';
    const { useAuthStore, restoreAuthStore } = await import('./auth-store');
    const { useCustomizationStore, restoreCustomizationStore } = await import('../shell/stores/customization-store');
    // Sign-out resets it, as the session's start-up registers it.
    (await import('./session-links')).registerSessionStore('CustomizationStore', () => useCustomizationStore.getState().resetState());
    restoreCustomizationStore();
    restoreAuthStore();
    await useAuthStore.getState().setCredentials(creds);
    useAuthStore.getState().setProfile('Alice', null);
    useCustomizationStore.getState().setCustomAccentColor('#ef4444');
    useCustomizationStore.getState().setCustomBackgroundUrl('/backgrounds/lake.svg');
    return { useAuthStore, useCustomizationStore };
  }

  test.each([
    { name: 'a browser page hides', host: false, keyring: false, end: 'pagehide' },
    { name: 'the desktop app without a keyring: its page hides', host: true, keyring: false, end: 'pagehide' },
    { name: 'the desktop app without a keyring: the window closes, or a signal ends it', host: true, keyring: false, end: 'close' },
    { name: 'the desktop app without a keyring: signing out', host: true, keyring: false, end: 'sign-out' },
  ])('kept in memory, nothing of it is written: $name', async ({ host, keyring, end }) => {
    const { useAuthStore, useCustomizationStore } = await signedIn(host ? new FakeHost().install() : null, keyring);
    // The stores hold it all the same.
    expect(useAuthStore.getState()).toMatchObject({ isLoggedIn: true, userId: '@a:hs.test', displayName: 'Alice' });
    expect(useCustomizationStore.getState().customAccentColor).toBe('#ef4444');
    expect(holdingAccount()).toEqual([]);
    expect([...storage.keys()].filter((k) => k === 'vexlorin-auth' || k === 'vexlorin-customization')).toEqual([]);

    const { installPageUnloadHandler } = await import('./page-unload');
    installPageUnloadHandler();
    if (end === 'pagehide') page.dispatchEvent(new Event('pagehide'));
    else if (end === 'close') await (await import('../shell/platform/window-handle')).runBeforeWindowClose(2_000);
    else useAuthStore.getState().logout();
    expect(holdingAccount()).toEqual([]);
    if (end === 'sign-out') {
      expect(useAuthStore.getState()).toMatchObject({ isLoggedIn: false, userId: null, displayName: null });
      expect(useCustomizationStore.getState().customAccentColor).toBeNull();
    }
  });

  test.each(['close', 'pagehide'])('kept by the vault, it stays recorded for the next start: %s', async (end) => {
    await signedIn(new FakeHost().install(), true);
    const { installPageUnloadHandler } = await import('./page-unload');
    installPageUnloadHandler();
    if (end === 'pagehide') page.dispatchEvent(new Event('pagehide'));
    else await (await import('../shell/platform/window-handle')).runBeforeWindowClose(2_000);
    expect(stored('vexlorin-auth')).toEqual({
      isLoggedIn: true,
      userId: '@a:hs.test',
      homeserverUrl: 'https://hs.test',
      displayName: 'Alice',
      avatarUrl: null,
    });
    expect(stored('vexlorin-customization')).toEqual({ customAccentColor: '#ef4444', customBackgroundUrl: '/backgrounds/lake.svg' });
  });

  test('a record an earlier version left is removed once the session is known to be kept in memory', async () => {
    storage.set('vexlorin-auth', JSON.stringify({ state: { isLoggedIn: true, userId: '@old:hs.test' }, version: 0 }));
    const host = new FakeHost().install();
    host.vaultPassword = () => '';
    const { useAuthStore, restoreAuthStore } = await import('./auth-store');
    restoreAuthStore();
    // The restore finds no secrets and signs out.
    await useAuthStore.getState().hydrateSecrets();
    useAuthStore.getState().logout();
    expect(storage.has('vexlorin-auth')).toBe(false);
  });

  test('quitting without a keyring waits for nothing but its own steps', async () => {
    const host = new FakeHost().install();
    await signedIn(host, false);
    const { loadHostHttp } = await import('./http-fetch');
    await loadHostHttp();
    const { installPageUnloadHandler } = await import('./page-unload');
    installPageUnloadHandler();
    vi.useFakeTimers();
    let done = false;
    void (await import('../shell/platform/window-handle')).runBeforeWindowClose().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(500);
    expect(done).toBe(true);
  });
});
