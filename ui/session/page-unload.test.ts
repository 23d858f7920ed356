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

// Every way a session kept in memory ends leaves the stored auth record
// signed out, as the sign-out does; a session the vault keeps stays recorded
// for the next start.
describe('the stored auth record when the page or the program ends', () => {
  let storage: Map<string, string>;
  let page: EventTarget;
  beforeEach(() => {
    storage = stubLocalStorage();
    // The stores that write through `window.localStorage` find the same one.
    page = Object.assign(new EventTarget(), { localStorage: globalThis.localStorage });
    vi.stubGlobal('window', page);
  });
  const stored = (key: string) => (JSON.parse(storage.get(key) ?? '{}') as { state?: Record<string, unknown> }).state;
  const record = () => stored('vexlorin-auth');

  test.each([
    { name: 'a browser page hides', host: false, memoryOnly: false, end: 'pagehide', signedIn: false },
    { name: 'the desktop app without a keyring: its page hides', host: true, memoryOnly: true, end: 'pagehide', signedIn: false },
    {
      name: 'the desktop app without a keyring: the window closes, or a signal ends it',
      host: true,
      memoryOnly: true,
      end: 'close',
      signedIn: false,
    },
    { name: 'the desktop app with its vault: the window closes', host: true, memoryOnly: false, end: 'close', signedIn: true },
    { name: 'the desktop app with its vault: its page hides', host: true, memoryOnly: false, end: 'pagehide', signedIn: true },
  ])('$name', async ({ host, memoryOnly, end, signedIn }) => {
    if (host) new FakeHost().install();
    const { useVaultNoticeStore } = await import('./vault-notice');
    if (memoryOnly) useVaultNoticeStore.getState().announceMemoryOnly();
    const { useAuthStore } = await import('./auth-store');
    useAuthStore.setState({ isLoggedIn: true, accessToken: 'tok', userId: '@a:hs.test', homeserverUrl: 'https://hs.test', displayName: 'Alice' });
    expect(record()).toMatchObject({ isLoggedIn: true, userId: '@a:hs.test' });
    const { useCustomizationStore } = await import('../shell/stores/customization-store');
    useCustomizationStore.getState().setCustomAccentColor('#ef4444');
    const { installPageUnloadHandler } = await import('./page-unload');
    installPageUnloadHandler();
    if (end === 'pagehide') page.dispatchEvent(new Event('pagehide'));
    else await (await import('../shell/platform/window-handle')).runBeforeWindowClose(2_000);
    expect(record()).toEqual(
      signedIn
        ? expect.objectContaining({ isLoggedIn: true, userId: '@a:hs.test', homeserverUrl: 'https://hs.test', displayName: 'Alice' })
        : { isLoggedIn: false, userId: null, homeserverUrl: null, displayName: null, avatarUrl: null },
    );
    // The session's own accent colour goes with it.
    expect(stored('vexlorin-customization')).toMatchObject({ customAccentColor: signedIn ? '#ef4444' : null });
  });
});
