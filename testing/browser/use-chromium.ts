// One-line use from a browser test file: Chromium and a test page served on
// loopback for the file's tests, and per test the browser contexts, page
// errors and peers, cleaned up after each test.
//
//   const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
//   const chromium = useChromium('composer', { homeserver: hs });
//   test('...', async () => { const page = await chromium.signIn(newUser(hs())); ... });
//
// `harness` names a folder of testing/browser/harnesses; without one the
// production build (dist/) is served. After each test the peers stop, every
// context the fixture opened in it closes (one opened in `beforeAll` lasts
// the file), the homeserver's faults are cleared and no page may have thrown
// an uncaught error.

import { afterAll, afterEach, beforeAll, beforeEach, expect } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { launchChromium, newContext, serveDist } from './browser';
import { serveHarness } from './harness';
import { signIn, SIGNED_IN_TIMEOUT, type TestUser } from './login';
import { seedStorage, waitForBoot } from './page';
import type { StartedHomeserver } from '../homeserver/index';
import { Peer } from '../peer/peer';

export interface ChromiumOptions {
  /** The homeserver the page signs in at and peers use. */
  homeserver?: () => StartedHomeserver;
  /** Chromium's switches, asked for once the file's other servers run. */
  launch?: () => Parameters<typeof launchChromium>[0];
  /** Build-time environment for the test page (set only while it is built). */
  buildEnv?: () => Record<string, string>;
}

export interface OpenOptions {
  /** Local-storage records; English texts and no first-run wizard by default. */
  records?: Record<string, unknown>;
  /** Browser permissions granted to the context. */
  permissions?: string[];
  /** A script run in the page before any of its own. */
  init?: () => void;
  /** Anything else to do to the context before the page opens. */
  prepare?: (context: BrowserContext) => Promise<void>;
  width?: number;
}

export interface UsedChromium {
  browser(): Browser;
  /** Where the test page is served. */
  url(): string;
  /** Uncaught page errors (and anything a test adds) of the current test; none may be left at its end. */
  readonly errors: string[];
  /** Collects the page's uncaught errors into `errors`. */
  watch(page: Page): Page;
  /** A fresh context (loopback only), closed after the test (made before the tests, with the browser). */
  newContext(options?: { width?: number }): Promise<BrowserContext>;
  /** A watched page in a fresh context at `path`, booted. */
  open(path: string, options?: OpenOptions): Promise<Page>;
  /** The login page, signed in as `user`, once the main layout shows. */
  signIn(user: Pick<TestUser, 'name' | 'password'>, options?: OpenOptions): Promise<Page>;
  /** Another user on the homeserver as a real client, stopped after the test. */
  peer(name: string, options?: { crypto?: boolean }): Promise<Peer>;
  /** Stops a peer started elsewhere after the test. */
  track(peer: Peer): Peer;
  /** For `prepare`: a dialog the page opens is dismissed and counts as an error. */
  refuseDialogs(context: BrowserContext): Promise<void>;
}

/** English texts, and no first-run wizard over the main layout. */
export const ENGLISH_ONBOARDED = { 'vexlorin-settings': { state: { language: 'en', onboardingCompleted: true }, version: 0 } };

export function useChromium(harness?: string, options: ChromiumOptions = {}): UsedChromium {
  let chrome: Awaited<ReturnType<typeof launchChromium>> | undefined;
  let site: { url: string; close(): Promise<void> } | undefined;
  const contexts: BrowserContext[] = [];
  let inTest = false;
  const peers: Peer[] = [];
  const errors: string[] = [];
  let peerCount = 0;

  const homeserver = () => {
    if (!options.homeserver) throw new Error('useChromium was given no homeserver');
    return options.homeserver();
  };

  beforeAll(async () => {
    const env = options.buildEnv?.() ?? {};
    Object.assign(process.env, env);
    try {
      [site, chrome] = await Promise.all([harness ? serveHarness(harness) : serveDist(), launchChromium(options.launch?.())]);
    } finally {
      for (const key of Object.keys(env)) delete process.env[key];
    }
  });
  afterAll(async () => {
    await chrome?.close();
    await site?.close();
  });
  beforeEach(() => {
    inTest = true;
  });
  afterEach(async () => {
    inTest = false;
    for (const p of peers.splice(0)) await p.stop();
    for (const c of contexts.splice(0)) await c.close();
    options.homeserver?.().clearFaults();
    const left = errors.splice(0);
    expect(left).toEqual([]);
  });

  const used: UsedChromium = {
    browser() {
      if (!chrome) throw new Error('Chromium runs only while the tests of this file run');
      return chrome.browser;
    },
    url() {
      if (!site) throw new Error('The test page is served only while the tests of this file run');
      return site.url;
    },
    errors,
    watch(page) {
      page.on('pageerror', (e) => errors.push(e.message));
      return page;
    },
    async newContext({ width }: { width?: number } = {}) {
      const context = await newContext(used.browser(), { width });
      if (inTest) contexts.push(context);
      return context;
    },
    async open(path, { records = ENGLISH_ONBOARDED, permissions = [], init, prepare, width }: OpenOptions = {}) {
      const context = await used.newContext({ width });
      if (permissions.length) await context.grantPermissions(permissions);
      await seedStorage(context, records);
      if (init) await context.addInitScript(init);
      await prepare?.(context);
      const page = used.watch(await context.newPage());
      await page.goto(used.url() + path);
      await waitForBoot(page);
      return page;
    },
    async signIn(user, openOptions) {
      const page = await used.open('/login', openOptions);
      await signIn(page, homeserver().url, user);
      await page.waitForSelector('[data-layout="desktop"]', SIGNED_IN_TIMEOUT);
      return page;
    },
    async peer(name, { crypto = false } = {}) {
      const hs = homeserver();
      const u = hs.seed.user({ username: `${name}-${++peerCount}` });
      return used.track(await Peer.start({ baseUrl: hs.url, userId: u.userId, accessToken: u.accessToken, deviceId: u.deviceId, crypto, name }));
    },
    track(peer) {
      peers.push(peer);
      return peer;
    },
    async refuseDialogs(context) {
      context.on('dialog', (d) => {
        errors.push(`dialog: ${d.message()}`);
        void d.dismiss();
      });
    },
  };
  return used;
}

/**
 * Runs functions of a test page's harness object (`window[name]`) in the
 * page: `run` for a value, `until` to wait for a truthy one.
 */
export function inPage<H>(name: string) {
  const call = ([global, src, a]: readonly [string, string, unknown]) =>
    new Function('h', 'arg', `return (${src})(h, arg);`)((window as unknown as Record<string, unknown>)[global], a);
  return {
    run<T>(page: Page, f: (h: H, arg: unknown) => T, arg?: unknown): Promise<Awaited<T>> {
      return page.evaluate(call, [name, f.toString(), arg] as const) as Promise<Awaited<T>>;
    },
    async until(page: Page, f: (h: H, arg: unknown) => unknown, arg?: unknown, wait = { timeout: 15_000, polling: 50 }): Promise<void> {
      await page.waitForFunction(call, [name, f.toString(), arg] as const, wait);
    },
  };
}
