import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { FakeHost } from '../../testing/fixtures/fake-host';
import { HTTPS_ONLY_TEXT } from './logic/homeserver';
import { CHECK_TIME_LIMIT_MS, LOGIN_TIME_LIMIT_MS } from './logic/time-limit';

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

// A homeserver: its versions answer, every other path answers `answer`.
const homeserver = (answer: (path: string) => Response | Promise<Response>) =>
  fetchFn.mockImplementation(async (input) => {
    const path = pathOf(input);
    return path === '/_matrix/client/versions' ? json(200, { versions: ['v1.11'] }) : answer(path);
  });
const paths = () => fetchFn.mock.calls.map(([input]) => pathOf(input));
// The reason a failure is shown with, by the modules loaded for this test.
const reasonOf = async (err: unknown) => (await import('./logic/failure-reason')).failureReasonKey(err);

test('in the browser an http homeserver is used', async () => {
  homeserver(() => json(403, { errcode: 'M_FORBIDDEN', error: 'Invalid username or password' }));
  const login = await import('./login');
  await expect(login.loginWithPassword('http://hs.test', 'alice', 'wrong')).rejects.toMatchObject({ httpStatus: 403 });
  expect(paths()).toEqual(['/_matrix/client/versions', '/_matrix/client/v3/login']);
});

test('a server that signs the new account in anyway has that session ended at once', async () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  homeserver((path) =>
    path === '/_matrix/client/v3/register' ? json(200, { user_id: '@alice:hs.test', access_token: 'unwanted', device_id: 'ORPHAN' }) : json(200, {}),
  );
  const login = await import('./login');
  expect(await login.registerAccount('https://hs.test', 'alice', 'Abcdefg1!', '')).toMatchObject({ userId: '@alice:hs.test' });
  const logout = fetchFn.mock.calls.find(([input]) => pathOf(input) === '/_matrix/client/v3/logout');
  expect(logout?.[1]).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer unwanted' } });
});

describe('the password goes only to a homeserver', () => {
  test.each([
    ['sign-in', (m: typeof import('./login')) => m.signIn('https://web.test', 'alice', 'secret-pw')],
    ['registration', (m: typeof import('./login')) => m.registerAccount('https://web.test', 'alice', 'secret-pw', '')],
  ])('%s at a JSON server that is not one asks its versions and nothing else', async (_name, act) => {
    fetchFn.mockImplementation(async () => json(200, { status: 'ok' }));
    const login = await import('./login');
    const failure = await act(login).catch((err: unknown) => err);
    expect(await reasonOf(failure)).toBe('login.notMatrixHomeserver');
    expect(paths()).toEqual(['/_matrix/client/versions']);
    expect(JSON.stringify(fetchFn.mock.calls)).not.toContain('secret-pw');
  });

  test('a confirmation holds for its address a short while; another address, or a stale one, is checked afresh', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      homeserver(() => json(403, { errcode: 'M_FORBIDDEN', error: 'Invalid username or password' }));
      const login = await import('./login');
      const attempt = (url: string) => login.loginWithPassword(url, 'alice', 'wrong').catch(() => {});
      await attempt('https://hs.test');
      await attempt('https://hs.test/');
      await attempt('https://other.test');
      await attempt('https://hs.test');
      vi.setSystemTime(Date.now() + 61_000);
      await attempt('https://hs.test');
      const asked = fetchFn.mock.calls.map(([input]) => String(input)).filter((u) => u.endsWith('/versions'));
      expect(asked).toEqual([
        'https://hs.test/_matrix/client/versions',
        'https://other.test/_matrix/client/versions',
        'https://hs.test/_matrix/client/versions',
        'https://hs.test/_matrix/client/versions',
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  test.each([
    ['no user id', { access_token: 'tok', device_id: 'DEV' }],
    ['no access token', { user_id: '@alice:hs.test', device_id: 'DEV' }],
    ['no device id', { user_id: '@alice:hs.test', access_token: 'tok' }],
    ['a user id that is not one', { user_id: 'alice', access_token: 'tok', device_id: 'DEV' }],
  ])('a login answer with %s is a clear error and starts no client', async (_name, answer) => {
    homeserver((path) => (path === '/_matrix/client/v3/login' ? json(200, answer) : json(200, {})));
    const login = await import('./login');
    const failure = await login.signIn('https://hs.test', 'alice', 'pw').catch((err: unknown) => err);
    expect(await reasonOf(failure)).toBe('login.incompleteAnswer');
    expect(paths()).toEqual(['/_matrix/client/versions', '/_matrix/client/v3/login']);
    expect((await import('./matrix-client')).getClient()).toBeNull();
  });
});

describe('time limits', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // A server that takes the request and never answers (until the request is aborted).
  const silentAt = (silentPath: string, answer: (path: string) => Response) =>
    fetchFn.mockImplementation(
      (input, init) =>
        new Promise((resolve, reject) => {
          const path = pathOf(input);
          if (path !== silentPath) return resolve(answer(path));
          init?.signal?.addEventListener('abort', () => reject(init.signal!.reason));
        }),
    );
  const versions = (path: string) => (path === '/_matrix/client/versions' ? json(200, { versions: ['v1.11'] }) : json(404, {}));

  test.each([
    [
      'the homeserver check',
      '/_matrix/client/versions',
      CHECK_TIME_LIMIT_MS,
      (m: typeof import('./login')) => m.signIn('https://hs.test', 'a', 'pw'),
    ],
    ['the login', '/_matrix/client/v3/login', LOGIN_TIME_LIMIT_MS, (m: typeof import('./login')) => m.signIn('https://hs.test', 'a', 'pw')],
    [
      'a registration request',
      '/_matrix/client/v3/register',
      LOGIN_TIME_LIMIT_MS,
      (m: typeof import('./login')) => m.registerAccount('https://hs.test', 'a', 'Abcdefg1!', ''),
    ],
  ])('%s ends after its limit with a clear reason, and its request is aborted', async (_name, path, limit, act) => {
    silentAt(path, versions);
    const login = await import('./login');
    let failure: unknown = 'pending';
    void act(login).catch((err: unknown) => (failure = err));
    await vi.advanceTimersByTimeAsync(limit - 1);
    expect(failure).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    expect(await reasonOf(failure)).toBe('login.homeserverNoAnswer');
    const call = fetchFn.mock.calls.find(([input]) => pathOf(input) === path);
    expect(call?.[1]?.signal?.aborted).toBe(true);
  });
});
