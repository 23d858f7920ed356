import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeHost } from '../../testing/fixtures/fake-host';
import { HTTPS_ONLY_TEXT } from './logic/homeserver';

// Requests reach a stubbed fetch (the browser's, or the host's before its
// module has loaded); nothing here talks to a homeserver.
let fetchFn: ReturnType<typeof vi.fn<typeof fetch>>;
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
const pathOf = (input: Parameters<typeof fetch>[0]) =>
  new URL(typeof input === 'string' ? input : input instanceof URL ? input.href : input.url).pathname;

beforeEach(() => {
  vi.resetModules();
  fetchFn = vi.fn<typeof fetch>();
  vi.stubGlobal('fetch', fetchFn);
  vi.stubGlobal('localStorage', { getItem: () => null, setItem: () => {}, removeItem: () => {} });
});
afterEach(() => {
  FakeHost.uninstall();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('in the desktop app', () => {
  test.each([
    ['sign-in', (m: typeof import('./login')) => m.signIn('http://hs.test', 'alice', 'pw')],
    ['registration', (m: typeof import('./login')) => m.registerAccount('http://hs.test', 'alice', 'Abcdefg1!', '')],
    ['sign-in without a scheme', (m: typeof import('./login')) => m.signIn('hs.test', 'alice', 'pw')],
  ])('%s with a homeserver that is not https is refused before any request', async (_name, act) => {
    const host = new FakeHost().install();
    const login = await import('./login');
    await expect(act(login)).rejects.toThrow(HTTPS_ONLY_TEXT);
    expect(fetchFn).not.toHaveBeenCalled();
    expect(host.calls).toEqual([]);
  });
});

test('in the browser an http homeserver is used', async () => {
  fetchFn.mockResolvedValue(json(403, { errcode: 'M_FORBIDDEN', error: 'Invalid username or password' }));
  const login = await import('./login');
  await expect(login.loginWithPassword('http://hs.test', 'alice', 'wrong')).rejects.toMatchObject({ httpStatus: 403 });
  expect(fetchFn.mock.calls.map(([input]) => pathOf(input))).toEqual(['/_matrix/client/v3/login']);
});

test('a server that signs the new account in anyway has that session ended at once', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  fetchFn.mockImplementation(async (input) =>
    pathOf(input) === '/_matrix/client/v3/register'
      ? json(200, { user_id: '@alice:hs.test', access_token: 'unwanted', device_id: 'ORPHAN' })
      : json(200, {}),
  );
  const login = await import('./login');
  expect(await login.registerAccount('https://hs.test', 'alice', 'Abcdefg1!', '')).toMatchObject({ userId: '@alice:hs.test' });
  const logout = fetchFn.mock.calls.find(([input]) => pathOf(input) === '/_matrix/client/v3/logout');
  expect(logout?.[1]).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer unwanted' } });
});
