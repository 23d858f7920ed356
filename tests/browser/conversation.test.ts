// The conversation view in Chromium against the test homeserver: the real
// page signed in for real, other users played by the homeserver's seeding and
// by real peers.

import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { launchChromium, newContext } from './support/browser';
import { serveHarness } from './support/harness';
import { newUser, signIn, SIGNED_IN_TIMEOUT, type TestUser } from './support/login';
import { seedStorage, waitForBoot } from './support/page';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { ConversationHarness } from './harnesses/conversation/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
let chrome: Awaited<ReturnType<typeof launchChromium>>;
let site: Awaited<ReturnType<typeof serveHarness>>;
let context: BrowserContext | undefined;
let errors: string[] = [];

beforeAll(async () => {
  [site, chrome] = await Promise.all([serveHarness('conversation'), launchChromium()]);
});
afterAll(async () => {
  await chrome?.close();
  await site?.close();
});
afterEach(async () => {
  await context?.close();
  context = undefined;
  hs().clearFaults();
  expect(errors).toEqual([]);
  errors = [];
});

const WAIT = { timeout: 15_000, polling: 50 };
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const ROWS = '[data-timeline] [data-event-id]';

/** Signs a new user in on the real page and waits for the main layout. */
async function openAs(user: TestUser = newUser(hs()), records: Record<string, unknown> = {}): Promise<{ page: Page; user: TestUser }> {
  context = await newContext(chrome.browser);
  await seedStorage(context, { 'vexlorin-settings': SETTINGS, ...records });
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.url + '/login');
  await waitForBoot(page);
  await signIn(page, hs().url, user);
  await page.waitForSelector('[data-layout="desktop"]', SIGNED_IN_TIMEOUT);
  return { page, user };
}

/** Runs a function of the harness in the page. */
function h<T>(page: Page, f: (h: ConversationHarness, arg: unknown) => T, arg?: unknown): Promise<Awaited<T>> {
  return page.evaluate(
    ([src, a]) => new Function('h', 'arg', `return (${src})(h, arg);`)((window as unknown as { __conv: ConversationHarness }).__conv, a),
    [f.toString(), arg] as const,
  ) as Promise<Awaited<T>>;
}

async function waitForRoom(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __conv: ConversationHarness }).__conv.rooms().includes(id), roomId, WAIT);
}

const rowCount = (page: Page) => page.$$eval(ROWS, (els) => els.length);

/** Where a row's top is, relative to the pane's visible top. */
function rowOffset(page: Page, eventId: string): Promise<number> {
  return page.evaluate((id) => {
    const pane = document.querySelector('[data-timeline]')!;
    const row = pane.querySelector(`[data-event-id="${CSS.escape(id)}"]`)!;
    return row.getBoundingClientRect().top - pane.getBoundingClientRect().top;
  }, eventId);
}

/** Scrolls the pane to its top, as the user reaching the top does. */
async function scrollToTop(page: Page): Promise<void> {
  await page.evaluate(() => {
    const pane = document.querySelector('[data-timeline]')!;
    pane.scrollTop = 0;
  });
}

/** The first row in view (its id), which must stay in place when rows are added above. */
function firstRowInView(page: Page): Promise<string> {
  return page.evaluate(() => {
    const pane = document.querySelector('[data-timeline]')!;
    const top = pane.getBoundingClientRect().top;
    for (const row of pane.querySelectorAll('[data-event-id]')) {
      if (row.getBoundingClientRect().bottom > top + 1) return row.getAttribute('data-event-id')!;
    }
    return '';
  });
}

const lastSeq = () => hs().requests.at(-1)?.seq ?? 0;

describe('timeline', () => {
  test('450 messages: 200 rows, then 400 and 450 at the top with the view kept, then older history, until it ends', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-${user.name}` }).userId;
    const room = hs().seed.room({ creator: alice, name: 'History', preset: 'public_chat', members: [user.userId] });
    hs().seed.messages(room, alice, 450);
    const { page } = await openAs(user);
    await waitForRoom(page, room);
    expect(await h(page, (x, id) => x.loadMessages(id as string, 450), room)).toBe(450);
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await page.waitForSelector('[data-show-older]', WAIT);
    expect(await rowCount(page)).toBe(200);
    expect(await page.innerText('[data-show-older]')).toBe('Show older messages (250 hidden)');

    for (const want of [400, 450]) {
      // At the top the first drawn row is in view, where its offset in the list puts it.
      const [anchor, offset] = await page.$eval(ROWS, (row) => [row.getAttribute('data-event-id')!, (row as HTMLElement).offsetTop] as const);
      await scrollToTop(page);
      await page.waitForFunction(([sel, n]) => document.querySelectorAll(sel as string).length === n, [ROWS, want] as const, WAIT);
      expect(Math.abs((await rowOffset(page, anchor)) - offset)).toBeLessThan(2);
    }
    expect(await page.$('[data-show-older]')).toBeNull();

    // The whole list is drawn: the next top asks the homeserver for older events.
    let after = lastSeq();
    await scrollToTop(page);
    await hs().waitForRequest({ method: 'GET', path: `/_matrix/client/v3/rooms/${room}/messages`, after });
    await page.waitForFunction(() => !document.body.innerText.includes('Loading older messages...'), undefined, WAIT);

    // Only the room's creation was left: the history has ended, and the top asks for nothing more.
    after = lastSeq();
    await page.evaluate(() => {
      const pane = document.querySelector('[data-timeline]')!;
      pane.scrollTop = 50;
    });
    await scrollToTop(page);
    await page.waitForTimeout(1_000);
    expect(hs().requests.filter((r) => r.seq > after && r.path.endsWith('/messages'))).toEqual([]);
    expect(await rowCount(page)).toBe(450);
  });
});
