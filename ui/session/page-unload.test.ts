import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { FakeHost } from '../../testing/fixtures/fake-host';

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
