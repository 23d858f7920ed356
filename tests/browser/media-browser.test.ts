// The PDF viewer and the media browser in Chromium against the test
// homeserver: real documents made on the spot, plain and as encrypted
// attachments, damaged ones, and the media of two rooms, one encrypted.

import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { launchChromium, newContext } from './support/browser';
import { serveHarness } from './support/harness';
import { newUser, signIn, SIGNED_IN_TIMEOUT, type TestUser } from './support/login';
import { seedStorage, waitForBoot } from './support/page';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { encryptAttachment } from '../../ui/media/test-support/decrypt-cases';
import { makeDamagedPdf, makePasswordPdf, makePdf } from '../../ui/media/test-support/pdf-fixtures';
import type { ConversationHarness } from './harnesses/conversation/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
let chrome: Awaited<ReturnType<typeof launchChromium>>;
let site: Awaited<ReturnType<typeof serveHarness>>;
let context: BrowserContext | undefined;
let errors: string[] = [];

beforeAll(async () => {
  [site, chrome] = await Promise.all([serveHarness('media'), launchChromium()]);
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
type Win = { __conv: ConversationHarness; __opened: unknown[]; __workers: { made: number; ended: number } };

// Counts the page's workers as they are made and ended, and records window.open.
function watchWorkers(): void {
  const w = window as unknown as Win;
  w.__workers = { made: 0, ended: 0 };
  w.__opened = [];
  const Native = window.Worker;
  window.Worker = class extends Native {
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      w.__workers.made++;
    }
    terminate() {
      w.__workers.ended++;
      super.terminate();
    }
  };
  window.open = ((...args: unknown[]) => {
    w.__opened.push(args);
    return null;
  }) as typeof window.open;
}

async function signedIn(user: TestUser): Promise<Page> {
  context = await newContext(chrome.browser);
  await seedStorage(context, { 'vexlorin-settings': SETTINGS });
  await context.addInitScript(watchWorkers);
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.url + '/login');
  await waitForBoot(page);
  await signIn(page, hs().url, user);
  await page.waitForSelector('[data-layout="desktop"]', SIGNED_IN_TIMEOUT);
  return page;
}

async function openRoom(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as Win).__conv.rooms().includes(id), roomId, WAIT);
  await page.evaluate((id) => (window as unknown as Win).__conv.loadAll(id), roomId);
  await page.evaluate((id) => (window as unknown as Win).__conv.selectRoom(id), roomId);
  await page.waitForSelector(`[data-timeline="${roomId}"]`, WAIT);
}

const row = (page: Page, eventId: string) => page.locator(`[data-timeline] [data-event-id="${eventId}"]`);
const media = (uploader: string, data: Uint8Array, contentType: string) => hs().seed.media({ data: Buffer.from(data), contentType, uploader });
const send = (roomId: string, sender: string, content: Record<string, unknown>) =>
  hs().seed.event({ roomId, sender, type: 'm.room.message', content });
const workers = (page: Page) => page.evaluate(() => ({ ...(window as unknown as Win).__workers }));

describe('PDF viewer', () => {
  test('pages, zooms, hands links to the opener, renders an encrypted attachment, fails cleanly on bad files, ends its worker', async () => {
    const user = newUser(hs());
    const bob = hs().seed.user({ username: `pdf-${user.name}` }).userId;
    const room = hs().seed.room({ creator: bob, name: 'Papers', preset: 'public_chat', members: [user.userId] });
    const pdf = (body: string, data: Uint8Array) =>
      send(room, bob, {
        msgtype: 'm.file',
        body,
        url: media(bob, data, 'application/pdf'),
        info: { mimetype: 'application/pdf', size: data.length },
      });
    const multi = pdf('multi.pdf', makePdf(5));
    const damaged = pdf('damaged.pdf', makeDamagedPdf());
    const locked = pdf('locked.pdf', makePasswordPdf());
    const empty = pdf('empty.pdf', new Uint8Array(0));
    const enc = await encryptAttachment(new Uint8Array(makePdf(2)));
    const secret = send(room, bob, {
      msgtype: 'm.file',
      body: 'secret.pdf',
      file: { ...enc.file, url: media(bob, enc.data, 'application/octet-stream') },
      info: { mimetype: 'application/pdf' },
    });

    const page = await signedIn(user);
    await openRoom(page, room);
    const open = async (id: string) => {
      await row(page, id).locator('button[title="PDF Preview"]').click();
      await page.locator('[data-pdf-viewer]').waitFor(WAIT);
    };
    const text = () => page.locator('[data-pdf-page] .textLayer').innerText();
    const canvasWidth = () => page.locator('[data-pdf-page] canvas').evaluate((c: HTMLCanvasElement) => c.getBoundingClientRect().width);

    await open(multi);
    await page.locator('[data-pdf-pages]', { hasText: '1 / 5' }).waitFor(WAIT);
    await page.locator('[data-pdf-page] .textLayer', { hasText: 'Page 1 of 5' }).waitFor(WAIT);
    expect(await page.locator('[data-pdf-title]').innerText()).toBe('multi.pdf');
    expect(await workers(page)).toEqual({ made: 1, ended: 0 });
    await page.keyboard.press('ArrowRight');
    await page.locator('[data-pdf-page] .textLayer', { hasText: 'Page 2 of 5' }).waitFor(WAIT);
    await page.click('[data-pdf-control="Next page"]');
    await page.locator('[data-pdf-page] .textLayer', { hasText: 'Page 3 of 5' }).waitFor(WAIT);
    expect(await page.locator('[data-pdf-pages]').innerText()).toBe('3 / 5');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    await page.locator('[data-pdf-page] .textLayer', { hasText: 'Page 1 of 5' }).waitFor(WAIT);
    expect(await page.locator('[data-pdf-control="Previous page"]').isDisabled()).toBe(true);

    const before = await canvasWidth();
    await page.keyboard.press('+');
    await page.click('[data-pdf-control="Zoom in"]');
    expect(await page.locator('[data-pdf-zoom]').innerText()).toBe('160%');
    await page.waitForFunction((w) => document.querySelector('[data-pdf-page] canvas')!.getBoundingClientRect().width > w, before, WAIT);
    expect(Math.round((await canvasWidth()) / before / 0.01) * 0.01).toBeCloseTo(160 / 120, 1);
    expect(await text()).toContain('Page 1 of 5');

    // The link leaves through the opener; the window stays where it is.
    const here = page.url();
    await page.locator('[data-pdf-page] .annotationLayer a').first().waitFor(WAIT);
    await page.locator('[data-pdf-page] .annotationLayer a').first().click();
    expect(page.url()).toBe(here);
    expect(await page.evaluate(() => (window as unknown as Win).__opened)).toEqual([
      ['https://example.org/from-pdf', '_blank', 'noopener,noreferrer'],
    ]);

    // A click on the page keeps it open; the title closes it, and the worker ends.
    await page.locator('[data-pdf-page]').click({ position: { x: 200, y: 600 } });
    expect(await page.locator('[data-pdf-viewer]').count()).toBe(1);
    await page.click('[data-pdf-title]');
    await page.locator('[data-pdf-viewer]').waitFor({ ...WAIT, state: 'detached' });
    await page.waitForFunction(() => (window as unknown as Win).__workers.ended === 1, undefined, WAIT);

    await open(secret);
    await page.locator('[data-pdf-page] .textLayer', { hasText: 'Page 1 of 2' }).waitFor(WAIT);
    expect(await page.locator('[data-pdf-pages]').innerText()).toBe('1 / 2');
    await page.keyboard.press('Escape');
    await page.locator('[data-pdf-viewer]').waitFor({ ...WAIT, state: 'detached' });

    for (const id of [damaged, locked, empty]) {
      await open(id);
      await page.locator('[data-pdf-failed]', { hasText: 'Failed to load PDF' }).waitFor(WAIT);
      expect(await page.locator('[data-pdf-loading]').count()).toBe(0);
      await page.keyboard.press('Escape');
      await page.locator('[data-pdf-viewer]').waitFor({ ...WAIT, state: 'detached' });
    }
    // Every document's worker has ended: the failed ones' right at their failure.
    await page.waitForFunction(
      () => {
        const w = (window as unknown as Win).__workers;
        return w.made === 5 && w.ended === 5;
      },
      undefined,
      WAIT,
    );
  });
});
