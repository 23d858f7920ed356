// Sign-in, registration, restore and sign-out in Chromium against the test
// homeserver, on the real page with sign-out reachable from the test.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser, signIn, SIGNED_IN_TIMEOUT } from '../../testing/browser/login';
import { seedStorage, waitForBoot } from '../../testing/browser/page';
import { startHomeserver, type StartedHomeserver } from '../../testing/homeserver/index';
import { apiClient } from '../../testing/homeserver/api-client';
import { Peer, waitFor } from '../../testing/peer/peer';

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

async function openPage(path: string): Promise<void> {
  context = await chromium.newContext();
  await seedStorage(context, { 'vexlorin-settings': SETTINGS });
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
  hs.configure({ registration: 'open' });
});

// English texts, and no first-run wizard over the main layout.
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const MAIN_LAYOUT = '[data-layout="desktop"]';

async function fillForm(fields: Record<string, string>): Promise<void> {
  for (const [name, value] of Object.entries(fields)) await page.fill(`input[name="${name}"]`, value);
}

const text = (selector: string) => page.locator(selector).innerText();
let accounts = 0;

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
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('vexlorin-auth')))!).state).toEqual({
      isLoggedIn: true,
      userId: user.userId,
      homeserverUrl: hs.url,
      displayName: user.name,
      avatarUrl: null,
    });
    // the encryption engine started: its store exists beside the sync store
    const dbs = await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name).sort());
    expect(dbs).toEqual(['matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk::matrix-sdk-crypto-meta', 'matrix-js-sdk:vexlorin-matrix-store']);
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
    expect((await page.evaluate(() => localStorage.getItem('vexlorin-auth'))) ?? '').not.toContain('"isLoggedIn":true');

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
  async function signedIn(user = newUser(hs)): Promise<{ token: string; deviceId: string }> {
    await openPage('/login');
    await signIn(page, hs.url, user);
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
    const [token, { deviceId }] = [...hs.store.tokens].filter(([, v]) => v.userId === user.userId).at(-1)!;
    return { token, deviceId };
  }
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
      expect(JSON.parse((await page.evaluate(() => localStorage.getItem('vexlorin-auth')))!).state.isLoggedIn).toBe(false);
    } finally {
      await peer.stop();
    }
  });

  test.each([
    ['does not answer', { delayMs: 60_000 }],
    ['drops the connection', { drop: true }],
  ])('when the homeserver %s, sign-out still completes locally within its bound', async (_name, fault) => {
    const { token } = await signedIn();
    hs.fault({ method: 'POST', path: '/_matrix/client/v3/logout', ...fault });
    const started = Date.now();
    await signOut();
    const took = Date.now() - started;
    await page.waitForSelector('[data-page="landing"]');
    expect(took).toBeLessThan(5_000 + 2_000);
    expect(warnings.some((w) => w.startsWith('The homeserver did not end the session'))).toBe(true);
    await page.waitForFunction(async () => (await indexedDB.databases()).length === 0, undefined, { timeout: 10_000 });
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('vexlorin-auth')))!).state.isLoggedIn).toBe(false);
    // The server never ended it: that session's token still works.
    hs.clearFaults();
    expect((await apiClient(hs.url, token).get('/_matrix/client/v3/account/whoami')).status).toBe(200);
  });

  test('a reload in the browser ends the session it cannot keep: the token is revoked on the way out, and the login page says so once', async () => {
    const { token, deviceId } = await signedIn();
    const before = hs.requests.at(-1)?.seq ?? 0;
    await page.reload();
    await page.waitForSelector('[data-page="login"] [data-reload-notice]');
    expect(await text('[data-reload-notice]')).toBe('In the browser your session is not kept: reloading or closing this page signs you out.');
    expect(new URL(page.url()).pathname).toBe('/login');
    expect(warnings).toContain('MainPage mounted without stored credentials \u2014 logging out.');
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
    await openPage('/login');
    await signIn(page, hs.url, user);
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
    const [, { deviceId }] = [...hs.store.tokens].filter(([, v]) => v.userId === user.userId).at(-1)!;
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
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('vexlorin-auth')))!).state).toEqual({
      isLoggedIn: false,
      userId: null,
      homeserverUrl: null,
      displayName: null,
      avatarUrl: null,
    });

    // Signing in again starts a fresh session; the message goes with the submit.
    hs.clearFaults();
    await signIn(page, hs.url, user);
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
  });
});

describe('a homeserver that fails while signed in', () => {
  test('the splash names the reason after a short wait, with Retry and Sign out; the session stays until the user chooses', async () => {
    const user = newUser(hs);
    await openPage('/login');
    await signIn(page, hs.url, user);
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
    const auth = () => page.evaluate(() => localStorage.getItem('vexlorin-auth'));
    const stored = await auth();

    hs.fault({ path: /^\/_matrix\//, drop: true });
    await page.waitForSelector('[data-sync-error]', { timeout: 40_000 });
    expect(await text('[data-sync-error]')).toBe('The homeserver could not be reached. Check the address and your connection.');
    expect(await text('[data-splash] [role="status"]')).toBe('Your homeserver is not answering. Your session is kept until you sign out.');
    expect(await page.locator('[data-splash] button').allInnerTexts()).toEqual(['Retry', 'Logout']);
    // The window stays closable.
    expect(await page.locator('[data-titlebar] button[aria-label="Close window"]').count()).toBe(1);
    expect(await auth()).toBe(stored);

    // Back online: Retry brings the main layout back, still the same session.
    hs.clearFaults();
    await page.click('[data-action="retry"]');
    await page.waitForSelector(MAIN_LAYOUT, SIGNED_IN_TIMEOUT);
    expect(await auth()).toBe(stored);

    // Down again: Sign out ends the session locally within its bound.
    hs.fault({ path: /^\/_matrix\//, drop: true });
    await page.waitForSelector('[data-sync-error]', { timeout: 40_000 });
    await page.click('[data-action="sign-out"]');
    await page.waitForSelector('[data-page="landing"]', { timeout: 10_000 });
    expect(JSON.parse((await auth())!).state.isLoggedIn).toBe(false);
  });
});

describe('addresses that are not a reachable homeserver', () => {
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
