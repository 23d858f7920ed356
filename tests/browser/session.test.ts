// Sign-in, registration, restore and sign-out in Chromium against the test
// homeserver, on the real page with sign-out reachable from the test.
import { createServer as createHttpServer, type Server } from 'node:http';
import { createServer as createTcpServer, type AddressInfo, type Socket } from 'node:net';
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser, signIn, SIGNED_IN_TIMEOUT } from '../../testing/browser/login';
import { seedStorage, waitForBoot } from '../../testing/browser/page';
import { startHomeserver, type StartedHomeserver } from '../../testing/homeserver/index';
import { apiClient } from '../../testing/homeserver/api-client';
import { Peer, waitFor } from '../../testing/peer/peer';
import { CHECK_TIME_LIMIT_MS } from '../../ui/session/logic/time-limit';
import { de } from '../../ui/shell/i18n/de';

const chromium = useChromium('session');
let hs: StartedHomeserver;
let context: BrowserContext;
let page: Page;
let warnings: string[];
let errors: string[];

beforeAll(async () => {
  hs = await startHomeserver({ maxSyncTimeoutMs: 2_000 });
});
afterAll(async () => {
  await hs?.stop();
});

async function openPage(path: string, language = 'en'): Promise<void> {
  context = await chromium.newContext();
  await seedStorage(context, { 'vexlorin-settings': { ...SETTINGS, state: { ...SETTINGS.state, language } } });
  page = await context.newPage();
  warnings = [];
  errors = [];
  page.on('console', (m) => {
    if (m.type() === 'warning') warnings.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(chromium.url() + path);
  await waitForBoot(page);
}
afterEach(async () => {
  expect(errors).toEqual([]);
  await context?.close();
  hs.clearFaults();
  hs.configure({ registration: 'open', strict_filters: false });
});

// English texts, and no first-run wizard over the main layout.
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const MAIN_LAYOUT = '[data-layout="desktop"]';
const SIGN_OUT_UNHEARD =
  'You are signed out on this device, but the homeserver could not be reached, so it may still list this device as signed in. Remove it from the session list of another device.';

async function fillForm(fields: Record<string, string>): Promise<void> {
  for (const [name, value] of Object.entries(fields)) await page.fill(`input[name="${name}"]`, value);
}

const text = (selector: string) => page.locator(selector).innerText();
// The auth record the page stores: none in the browser, which keeps every session in memory.
const auth = () => page.evaluate(() => localStorage.getItem('vexlorin-auth'));

// `user` (a new account unless given) signed in on a new page; its session's token and device.
async function signedIn(user = newUser(hs)): Promise<{ token: string; deviceId: string }> {
  await openPage('/login');
  await signIn(page, hs.url, user);
  await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
  const [token, { deviceId }] = [...hs.store.tokens].filter(([, v]) => v.userId === user.userId).at(-1)!;
  return { token, deviceId };
}
let accounts = 0;

// A web server that is not a homeserver, on loopback: it answers every
// request with the JSON `answer` gives for its path (open to other origins,
// as a homeserver's API is), and keeps what it heard.
interface Heard {
  method: string;
  path: string;
  body: string;
}
async function startJsonServer(answer: (path: string) => unknown): Promise<{ url: string; heard: Heard[]; stop(): Promise<void> }> {
  const heard: Heard[] = [];
  const server: Server = createHttpServer((req, res) => {
    let body = '';
    req.on('data', (chunk: Buffer) => (body += chunk.toString()));
    req.on('end', () => {
      const path = new URL(req.url ?? '/', 'http://server').pathname;
      heard.push({ method: req.method ?? '', path, body });
      const cors = {
        'Access-Control-Allow-Origin': '*',
        'Access-Control-Allow-Methods': 'GET, POST, PUT, DELETE, OPTIONS',
        'Access-Control-Allow-Headers': 'Authorization, Content-Type',
      };
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors).end();
        return;
      }
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(answer(path)));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    heard,
    stop: () => new Promise<void>((resolve) => server.close(() => resolve())).then(() => server.closeAllConnections()),
  };
}

// A server that accepts connections and never answers; `open()` counts the
// requests it holds (connections that carried one and are still open; the
// browser may also open a spare connection, which carries nothing).
async function startSilentServer(): Promise<{ url: string; open(): number; stop(): Promise<void> }> {
  const sockets = new Set<Socket>();
  const holding = new Set<Socket>();
  const server = createTcpServer((socket) => {
    sockets.add(socket);
    socket.on('data', () => holding.add(socket));
    socket.on('close', () => {
      sockets.delete(socket);
      holding.delete(socket);
    });
    socket.on('error', () => {});
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address() as AddressInfo;
  return {
    url: `http://127.0.0.1:${port}`,
    open: () => holding.size,
    stop: async () => {
      for (const socket of sockets) socket.destroy();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    },
  };
}

describe('password login', () => {
  test('shows "Syncing..." until the first sync, then the main layout; the token never reaches local storage', async () => {
    const user = newUser(hs);
    hs.fault({ method: 'GET', path: '/_matrix/client/v3/sync', delayMs: 1_500, times: 1 });
    await openPage('/login');
    await signIn(page, hs.url, user);
    await page.waitForSelector('[data-splash] >> text=Syncing...');
    expect(new URL(page.url()).pathname).toBe('/app');
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);

    const login = hs.requestsTo('POST', '/_matrix/client/v3/login').at(-1)!;
    expect(login.body).toMatchObject({
      type: 'm.login.password',
      identifier: { type: 'm.id.user', user: user.name },
      initial_device_display_name: 'Vexlorin Desktop',
    });
    const tokens = [...hs.store.tokens].filter(([, v]) => v.userId === user.userId).map(([t]) => t);
    expect(tokens.length).toBeGreaterThan(0);
    const stored = await page.evaluate(() => Object.values({ ...localStorage }).join('\n'));
    for (const t of tokens) expect(stored).not.toContain(t);
    // The browser keeps the session in memory only: nothing of the account is in local storage.
    expect(stored).not.toContain(user.userId);
    expect(await auth()).toBeNull();
    // The encryption engine started (its keys went out), in memory: the browser keeps no database of the session.
    await hs.waitForRequest({ method: 'POST', path: '/_matrix/client/v3/keys/upload' }, 10_000);
    expect(await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name))).toEqual([]);
  });

  test('a wrong password shows the server error and stays on the login page', async () => {
    const user = newUser(hs);
    await openPage('/login');
    await signIn(page, hs.url, { ...user, password: 'wrong' });
    await page.waitForSelector('[data-login-error]');
    expect(await text('[data-login-error]')).toBe('Invalid username or password');
    expect(new URL(page.url()).pathname).toBe('/login');
    expect(await text('button[type="submit"]')).toBe('Log In');
  });
});

describe('registration', () => {
  async function openRegistration(): Promise<void> {
    await openPage('/login');
    await page.click('[data-mode-toggle]');
    await page.fill('input[name="homeserver"]', hs.url);
  }
  const probe = async (status: string) => {
    await page.waitForSelector(`[data-probe="${status}"]`);
    return text(`[data-probe="${status}"]`);
  };

  test('the password rules leave the submit button free and close on Escape and on a press outside', async () => {
    await openRegistration();
    await probe('available');
    await page.fill('input[name="password"]', 'abc');
    const rules = '[data-password-rules]';
    const open = async () => {
      await page.click('text=Password requirements');
      await page.waitForSelector(rules);
    };
    await open();
    expect(await page.locator(`${rules} [data-rule][data-met="true"]`).count()).toBeGreaterThan(0);
    // Whatever covers the submit button's centre would take the press.
    const submitFree = () =>
      page.evaluate(() => {
        const submit = document.querySelector<HTMLButtonElement>('button[type="submit"]')!;
        submit.scrollIntoView({ block: 'center' });
        const r = submit.getBoundingClientRect();
        const points = [
          [r.left + r.width / 2, r.top + r.height / 2],
          [r.left + 4, r.top + 4],
          [r.right - 4, r.bottom - 4],
        ];
        return points.every(([x, y]) => submit.contains(document.elementFromPoint(x, y)));
      });
    expect(await submitFree()).toBe(true);
    const box = (await page.locator(rules).boundingBox())!;
    const submit = (await page.locator('button[type="submit"]').boundingBox())!;
    expect(box.y + box.height <= submit.y || submit.y + submit.height <= box.y).toBe(true);

    await page.keyboard.press('Escape');
    await page.waitForSelector(rules, { state: 'detached' });
    await open();
    await page.click(`${rules} [data-rule]`);
    expect(await page.locator(rules).count()).toBe(1);
    await page.click('input[name="username"]');
    await page.waitForSelector(rules, { state: 'detached' });
    // The toggle still closes it as before.
    await open();
    await page.click('text=Password requirements');
    await page.waitForSelector(rules, { state: 'detached' });
  });

  test.each([
    ['the dummy stage', 'open', '', ['m.login.dummy']],
    ['a registration token', 'token', 'test-token', ['m.login.registration_token']],
  ])('with %s creates the account without signing in', async (_name, mode, token, stages) => {
    hs.configure({ registration: mode });
    await openRegistration();
    expect(await probe('available')).toBe('This homeserver supports registration flows.');
    const name = `new${++accounts}`;
    await fillForm({ username: name, password: 'Abcdefg1!', confirmPassword: 'Abcdefg1!', registrationToken: token });
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-login-success]');
    expect(await text('[data-login-success]')).toBe(`Account created successfully (@${name}:localhost). Go back to login to sign in.`);
    expect(await page.inputValue('input[name="password"]')).toBe('');
    expect(await page.inputValue('input[name="username"]')).toBe(name);
    const registers = hs.requestsTo('POST', '/_matrix/client/v3/register').slice(-1 - stages.length);
    expect(registers.map((r) => (r.body as { auth?: { type: string } }).auth?.type)).toEqual([undefined, ...stages]);
    expect(registers.every((r) => (r.body as { inhibit_login?: boolean }).inhibit_login === true)).toBe(true);
    expect((await auth()) ?? '').not.toContain('"isLoggedIn":true');

    // No device until the first sign-in, exactly one after it.
    const account = hs.store.users.get(`@${name}:localhost`)!;
    expect(account.devices.size).toBe(0);
    await page.click('[data-mode-toggle]');
    await signIn(page, hs.url, { name, password: 'Abcdefg1!' });
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
    expect([...account.devices.values()].map((d) => d.displayName)).toEqual(['Vexlorin Desktop']);
  });

  test('a token server without a token fails before any further request', async () => {
    hs.configure({ registration: 'token' });
    await openRegistration();
    await probe('available');
    await fillForm({ username: `new${++accounts}`, password: 'Abcdefg1!', confirmPassword: 'Abcdefg1!' });
    const before = hs.requestsTo('POST', '/_matrix/client/v3/register').length;
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-login-error]');
    expect(await text('[data-login-error]')).toBe('This homeserver requires a registration token.');
    expect(hs.requestsTo('POST', '/_matrix/client/v3/register').length).toBe(before + 1);
  });

  test.each([
    [
      'disabled',
      () => hs.configure({ registration: 'disabled' }),
      "This homeserver has disabled direct signup. Use your server's web signup (or ask an admin), then log in here.",
    ],
    [
      'unsupported',
      () => hs.fault({ method: 'POST', path: '/_matrix/client/v3/register', status: 404 }),
      'Registration exists but may require unsupported auth steps.',
    ],
  ])('the probe shows a server with registration %s and blocks the submit', async (status, setUp, message) => {
    setUp();
    await openRegistration();
    expect(await probe(status)).toBe(message);
    await fillForm({ username: 'someone', password: 'Abcdefg1!', confirmPassword: 'Abcdefg1!' });
    expect(await page.isDisabled('button[type="submit"]')).toBe(true);
  });
});

describe('sign-out and restore', () => {
  const signOut = () => page.evaluate(() => (window as unknown as { __signOut: () => Promise<void> }).__signOut());

  test('sign-out ends the session on the homeserver: the token is refused and the device is gone for others; locally every database goes and the settings stay', async () => {
    const user = newUser(hs);
    const bob = hs.seed.user({ username: `bob${++accounts}` });
    hs.seed.room({ creator: bob.userId, name: 'shared', preset: 'private_chat', members: [user.userId] });
    const peer = await Peer.start({ baseUrl: hs.url, ...bob, name: 'bob' });
    try {
      const { token, deviceId } = await signedIn(user);
      const devicesOf = async () => (await peer.crypto.getUserDeviceInfo([user.userId], true)).get(user.userId) ?? new Map();
      // The session's encryption keys reach the other user first.
      await waitFor('the new device at bob', async () => (await devicesOf()).has(deviceId));
      const settings = await page.evaluate(() => localStorage.getItem('vexlorin-settings'));
      expect(settings).toContain('"language":"en"');

      const before = hs.requests.at(-1)?.seq ?? 0;
      await signOut();
      await page.waitForSelector('[data-page="landing"]');
      const logout = hs.requestsTo('POST', '/_matrix/client/v3/logout').filter((r) => r.seq > before);
      expect(logout.map((r) => [r.userId, r.status])).toEqual([[user.userId, 200]]);
      expect(await apiClient(hs.url, token).get('/_matrix/client/v3/account/whoami')).toMatchObject({
        status: 401,
        body: { errcode: 'M_UNKNOWN_TOKEN' },
      });
      expect(hs.store.users.get(user.userId)!.devices.has(deviceId)).toBe(false);
      await waitFor('the device gone at bob', async () => !(await devicesOf()).has(deviceId));

      await page.waitForFunction(async () => (await indexedDB.databases()).length === 0, undefined, { timeout: 10_000 });
      expect(await page.evaluate(() => localStorage.getItem('vexlorin-settings'))).toBe(settings);
      expect(await auth()).toBeNull();
    } finally {
      await peer.stop();
    }
  });

  test.each([
    ['does not answer', { delayMs: 60_000 }],
    ['drops the connection', { drop: true }],
  ])(
    'when the homeserver %s, sign-out still completes locally within its bound, and the login page says the device may still be signed in',
    async (_name, fault) => {
      const { token } = await signedIn();
      hs.fault({ method: 'POST', path: '/_matrix/client/v3/logout', ...fault });
      const started = Date.now();
      await signOut();
      const took = Date.now() - started;
      await page.waitForSelector('[data-page="login"] [data-sign-out-unheard]');
      expect(await text('[data-sign-out-unheard]')).toBe(SIGN_OUT_UNHEARD);
      expect(took).toBeLessThan(5_000 + 2_000);
      expect(warnings.some((w) => w.startsWith('The homeserver did not end the session'))).toBe(true);
      await page.waitForFunction(async () => (await indexedDB.databases()).length === 0, undefined, { timeout: 10_000 });
      expect(await auth()).toBeNull();
      // The server never ended it: that session's token still works.
      hs.clearFaults();
      expect((await apiClient(hs.url, token).get('/_matrix/client/v3/account/whoami')).status).toBe(200);
    },
  );

  test('a reload in the browser ends the session it cannot keep: the token is revoked on the way out, and the login page says so once', async () => {
    const { token, deviceId } = await signedIn();
    const before = hs.requests.at(-1)?.seq ?? 0;
    await page.reload();
    await page.waitForSelector('[data-page="login"] [data-reload-notice]');
    expect(await text('[data-reload-notice]')).toBe('In the browser your session is not kept: reloading or closing this page signs you out.');
    expect(new URL(page.url()).pathname).toBe('/login');
    // The page that went wrote no auth record: the next load looked for no session.
    expect(warnings).not.toContain('MainPage mounted without stored credentials \u2014 logging out.');
    expect(await auth()).toBeNull();
    const logout = await hs.waitForRequest({ method: 'POST', path: '/_matrix/client/v3/logout', after: before }, 5_000);
    expect([logout.userId, logout.status]).toEqual([hs.store.tokens.get(token)?.userId ?? logout.userId, 200]);
    expect((await apiClient(hs.url, token).get('/_matrix/client/v3/account/whoami')).status).toBe(401);
    expect([...hs.store.users.values()].some((u) => u.devices.has(deviceId))).toBe(false);
    await page.waitForFunction(async () => (await indexedDB.databases()).length === 0, undefined, { timeout: 10_000 });

    // Said once: the next load has nothing to revoke and nothing to say.
    const after = hs.requests.length;
    await page.reload();
    await waitForBoot(page);
    await page.waitForSelector('[data-page="login"]');
    expect(await page.locator('[data-reload-notice]').count()).toBe(0);
    expect(hs.requests.slice(after).filter((r) => r.path.includes('/logout'))).toEqual([]);
  });
});

describe('a session the homeserver ended', () => {
  test.each([
    [
      'its device was deleted from another session',
      (userId: string, deviceId: string) => hs.store.deleteDevice(hs.store.users.get(userId)!, deviceId),
    ],
    [
      'the server answers soft_logout',
      () => {
        hs.fault({
          path: /^\/_matrix\/client\/v3\/sync$/,
          status: 401,
          body: { errcode: 'M_UNKNOWN_TOKEN', error: 'Token expired', soft_logout: true },
        });
      },
    ],
  ])('%s: within one sync the login page says so, and nothing of the session stays', async (_name, end) => {
    const user = newUser(hs);
    const { deviceId } = await signedIn(user);
    const before = hs.requests.length;

    end(user.userId, deviceId);
    // one long poll (2 s on this server) and the answer
    await page.waitForSelector('[data-page="login"] [data-session-ended]', { timeout: 6_000 });
    expect(await text('[data-session-ended]')).toBe(
      'This session was signed out on the homeserver, for example from another device. Please log in again.',
    );
    expect(new URL(page.url()).pathname).toBe('/login');
    // The token is dead already: no request ends it.
    expect(hs.requests.slice(before).filter((r) => r.path.includes('/logout'))).toEqual([]);
    await page.waitForFunction(async () => (await indexedDB.databases()).length === 0, undefined, { timeout: 10_000 });
    expect(await auth()).toBeNull();

    // Signing in again starts a fresh session; the message goes with the submit.
    hs.clearFaults();
    await signIn(page, hs.url, user);
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
  });
});

describe('a homeserver that fails while signed in', () => {
  test('the splash names the reason after a short wait, with Retry and Sign out; the session stays until the user chooses', async () => {
    await signedIn();

    hs.fault({ path: /^\/_matrix\//, drop: true });
    await page.waitForSelector('[data-sync-error]', { timeout: 40_000 });
    expect(await text('[data-sync-error]')).toBe('The homeserver could not be reached. Check the address and your connection.');
    // A reload would sign out here, so the splash promises nothing of the kind.
    expect(await text('[data-splash] [role="status"]')).toBe(
      'Your homeserver is not answering. In the browser your session is not kept: reloading or closing this page signs you out.',
    );
    expect(await page.locator('[data-splash] button').allInnerTexts()).toEqual(['Retry', 'Logout']);
    // The window stays closable.
    expect(await page.locator('[data-titlebar] button[aria-label="Close window"]').count()).toBe(1);
    expect(await auth()).toBeNull();

    // Back online: Retry brings the main layout back, still the same session.
    hs.clearFaults();
    await page.click('[data-action="retry"]');
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
    expect(await auth()).toBeNull();

    // Down again: Sign out ends the session locally within its bound, and says the server did not hear of it.
    hs.fault({ path: /^\/_matrix\//, drop: true });
    await page.waitForSelector('[data-sync-error]', { timeout: 40_000 });
    await page.click('[data-action="sign-out"]');
    await page.waitForSelector('[data-page="login"] [data-sign-out-unheard]', { timeout: 10_000 });
    expect(await auth()).toBeNull();
  });

  test("a client that started without the server's versions is rebuilt by itself once the server answers again: the room list comes without Retry", async () => {
    // An older server that refuses filter fields it does not know, whose versions the client's start could not get.
    hs.configure({ strict_filters: true });
    const user = newUser(hs);
    await openPage('/login');
    await page.fill('input[name="homeserver"]', hs.url);
    await page.waitForSelector('[data-probe="available"]');
    const versions = hs.fault({ method: 'GET', path: '/_matrix/client/versions', drop: true });
    await signIn(page, hs.url, user);
    await page.waitForSelector('[data-sync-error]', { timeout: 40_000 });

    hs.removeFault(versions);
    await page.waitForSelector(MAIN_LAYOUT, { timeout: 40_000 });
    expect(new URL(page.url()).pathname).toBe('/app');
    expect(await auth()).toBeNull();
    // The filter the rebuilt client asked for is one the server understands.
    expect(hs.requestsTo('POST', '/_matrix/client/v3/user/*/filter').at(-1)?.status).toBe(200);
  }, 120_000);

  test('a session restored during an outage reaches the room list by itself once the server answers', async () => {
    hs.configure({ strict_filters: true });
    await signedIn();

    // The server goes away, and the session is restored while it is away.
    hs.fault({ path: /^\/_matrix\//, drop: true });
    await page.waitForSelector('[data-splash]', { timeout: 40_000 });
    const restore = hs.requests.at(-1)?.seq ?? 0;
    await page.evaluate(() => (window as unknown as { __restoreSession(): void }).__restoreSession());
    await hs.waitForRequest({ method: 'GET', path: /^\/_matrix\/client\/v3\/pushrules\/?$/, after: restore }, 30_000);
    await page.waitForSelector('[data-sync-error]', { timeout: 40_000 });

    // Back: the room list comes without the user, still the same session.
    hs.clearFaults();
    await page.waitForSelector(MAIN_LAYOUT, { timeout: 40_000 });
    expect(await auth()).toBeNull();
  }, 150_000);
});

describe('the browser keeps nothing of a session on disk', () => {
  test('a database an earlier version left is deleted at the next load, before the page starts', async () => {
    await openPage('/login');
    const body = 'Left-by-an-older-version-4411';
    // As an older version left it: the library's sync store, with message text in it.
    await page.evaluate(
      (text) =>
        new Promise<void>((resolve, reject) => {
          const req = indexedDB.open('matrix-js-sdk:vexlorin-matrix-store', 1);
          req.onupgradeneeded = () => req.result.createObjectStore('sync').put({ body: text }, 'accumulated');
          req.onsuccess = () => {
            req.result.close();
            resolve();
          };
          req.onerror = () => reject(req.error);
        }),
      body,
    );
    expect(await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name))).toEqual(['matrix-js-sdk:vexlorin-matrix-store']);

    await page.reload();
    await waitForBoot(page);
    expect(await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name))).toEqual([]);
  });
});

describe('addresses that are not a reachable homeserver', () => {
  test('a JSON server that is not a homeserver never receives the password: the check says so, and nothing else is sent', async () => {
    const web = await startJsonServer(() => ({ status: 'ok' }));
    try {
      await openPage('/login');
      await signIn(page, web.url, { name: 'someone', password: 'Secret-pw-8812' });
      await page.waitForSelector('[data-login-error]');
      expect(await text('[data-login-error]')).toBe('This address is not a Matrix homeserver.');
      expect(await page.isDisabled('button[type="submit"]')).toBe(false);
      expect(web.heard.filter((h) => h.body.includes('Secret-pw-8812'))).toEqual([]);
      expect(web.heard.filter((h) => h.method !== 'GET' && h.method !== 'OPTIONS')).toEqual([]);
    } finally {
      await web.stop();
    }
  });

  test('a login answer without a user id is a clear error in the interface language, and no client starts from it', async () => {
    // It answers its versions as a homeserver does, and anything else with an empty object.
    const odd = await startJsonServer((path) => (path === '/_matrix/client/versions' ? { versions: ['v1.11'] } : {}));
    try {
      await openPage('/login', 'de');
      await signIn(page, odd.url, { name: 'someone', password: 'Secret-pw-8812' });
      await page.waitForSelector('[data-login-error]');
      expect(await text('[data-login-error]')).toBe(de.login.incompleteAnswer);
      expect(new URL(page.url()).pathname).toBe('/login');
      // Nothing after the login but the login page's own probe: no client asked the server for anything.
      await page.waitForTimeout(1_000);
      const login = odd.heard.findIndex((h) => h.method === 'POST' && h.path === '/_matrix/client/v3/login');
      expect(login).toBeGreaterThanOrEqual(0);
      const probe = ['/_matrix/client/versions', '/_matrix/client/v3/register'];
      expect(odd.heard.slice(login + 1).filter((h) => !probe.includes(h.path))).toEqual([]);
    } finally {
      await odd.stop();
    }
  });

  test('a server that takes the connection and never answers: the check ends within its limit with a message and the button free, and a new address cancels it', async () => {
    const silent = await startSilentServer();
    try {
      await openPage('/login');
      const started = Date.now();
      await signIn(page, silent.url, { name: 'someone', password: 'whatever-1' });
      await page.waitForSelector('[data-login-error]', { timeout: CHECK_TIME_LIMIT_MS + 5_000 });
      expect(Date.now() - started).toBeLessThan(CHECK_TIME_LIMIT_MS + 3_000);
      expect(await text('[data-login-error]')).toBe('The homeserver did not answer in time. Check the address and your connection, then try again.');
      expect(await text('button[type="submit"]')).toBe('Log In');
      expect(await page.isDisabled('button[type="submit"]')).toBe(false);
      await page.waitForSelector('[data-probe="error"]', { timeout: CHECK_TIME_LIMIT_MS + 2_000 });
      expect(await text('[data-probe="error"]')).toBe(
        'The homeserver did not answer in time. Check the address and your connection, then try again.',
      );
      await waitFor('the silent server let go', async () => silent.open() === 0, 5_000);

      // A check still waiting on the silent server ends when the address changes.
      await page.fill('input[name="homeserver"]', `${silent.url}/`);
      await waitFor('the probe at the silent server', async () => silent.open() > 0, 5_000);
      await page.fill('input[name="homeserver"]', hs.url);
      await waitFor('the check of the old address cancelled', async () => silent.open() === 0, 2_000);
      await page.waitForSelector('[data-probe="available"]', { timeout: 2_000 });
    } finally {
      await silent.stop();
    }
  });

  test.each([
    ['an unreachable address', () => 'http://127.0.0.1:9', 'The homeserver could not be reached. Check the address and your connection.'],
    ['a plain web server', () => chromium.url(), 'This address is not a Matrix homeserver.'],
  ])('%s: login says so in plain words, and the registration check claims nothing', async (_name, address, message) => {
    await openPage('/login');
    await signIn(page, address(), { name: 'someone', password: 'whatever-1' });
    await page.waitForSelector('[data-login-error]');
    expect(await text('[data-login-error]')).toBe(message);

    await page.click('[data-mode-toggle]');
    await page.fill('input[name="homeserver"]', address());
    await page.waitForSelector('[data-probe="error"]');
    expect(await text('[data-probe="error"]')).toBe(
      address() === chromium.url() ? 'This address is not a Matrix homeserver.' : 'Could not probe homeserver. You can still try logging in.',
    );
    await fillForm({ username: 'someone', password: 'Abcdefg1!', confirmPassword: 'Abcdefg1!' });
    expect(await page.isDisabled('button[type="submit"]')).toBe(true);
  });
});
