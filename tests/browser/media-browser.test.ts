// The PDF viewer and the media browser in Chromium against the test
// homeserver: real documents made on the spot, plain and as encrypted
// attachments, damaged ones, and the media of two rooms, one encrypted.

import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { encryptAttachment } from '../../testing/fixtures/decrypt-cases';
import { makeDamagedPdf, makePasswordPdf, makePdf } from '../../testing/fixtures/pdf-fixtures';
import { hostCalls, installLinuxHostBridge } from '../../testing/browser/host-bridge-stub';
import { encodeImage } from '../../testing/homeserver/thumbnail';
import { Peer } from '../../testing/peer/peer';
import type { ConversationHarness } from '../../testing/browser/harnesses/conversation/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('media', { homeserver: hs });

const WAIT = { timeout: 15_000, polling: 50 };
type Win = { __conv: ConversationHarness; __opened: unknown[]; __workers: { made: number; ended: number } };

// Counts the page's document workers as they are made and ended (not the
// start-up's compiler of the encryption module), and records window.open.
function watchWorkers(): void {
  const w = window as unknown as Win;
  w.__workers = { made: 0, ended: 0 };
  w.__opened = [];
  const Native = window.Worker;
  window.Worker = class extends Native {
    private readonly counted: boolean;
    constructor(url: string | URL, options?: WorkerOptions) {
      super(url, options);
      this.counted = !String(url).includes('crypto-module-worker');
      if (this.counted) w.__workers.made++;
    }
    terminate() {
      if (this.counted) w.__workers.ended++;
      super.terminate();
    }
  };
  window.open = ((...args: unknown[]) => {
    w.__opened.push(args);
    return null;
  }) as typeof window.open;
}

async function signedIn(user: TestUser): Promise<Page> {
  const page = await chromium.signIn(user, { init: watchWorkers });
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

const png = (w: number, h: number) => encodeImage('image/png', { width: w, height: h, data: Buffer.alloc(w * h * 4, 120) });
const items = (page: Page) => page.$$eval('[data-media-grid] [data-media-item]', (els) => els.map((e) => e.getAttribute('data-media-item')));
const countLine = (page: Page) => page.locator('[data-media-count]').innerText();

describe('media browser', () => {
  test('lists the media of two rooms newest first with counts, filters them, opens images, saves files under their base name', async () => {
    const user = newUser(hs());
    const u = hs().seed.user({ username: `mb-bob-${user.name}` });
    const bob = await Peer.start({
      baseUrl: hs().url,
      userId: u.userId,
      accessToken: u.accessToken,
      deviceId: u.deviceId,
      crypto: true,
      name: 'bob',
    });
    chromium.track(bob);
    const plain = hs().seed.room({ creator: bob.userId, name: 'Gallery', preset: 'public_chat', members: [user.userId] });
    const secretRoom = await bob.createRoom({ name: 'Vault', encrypted: true, invite: [user.userId] });
    hs().seed.join(secretRoom, user.userId);
    await bob.waitForMember(secretRoom, user.userId);

    const t0 = Date.now() - 60_000;
    const at = (content: Record<string, unknown>, ts: number) =>
      hs().seed.event({ roomId: plain, sender: bob.userId, type: 'm.room.message', content, ts });
    const up = (data: Uint8Array, type: string) => media(bob.userId, data, type);
    const words = new TextEncoder().encode('export PS1=owned');
    const ids = {
      image: at(
        { msgtype: 'm.image', body: 'cat.png', url: up(png(8, 8), 'image/png'), info: { mimetype: 'image/png', size: 1280, w: 8, h: 8 } },
        t0 + 1,
      ),
      video: at(
        { msgtype: 'm.video', body: 'clip.mp4', url: up(new Uint8Array([0, 0, 0, 24]), 'video/mp4'), info: { mimetype: 'video/mp4', w: 'x' } },
        t0 + 2,
      ),
      audio: at({ msgtype: 'm.audio', body: 'song.ogg', url: up(new Uint8Array([79, 103, 103]), 'audio/ogg'), info: { size: -5 } }, t0 + 3),
      pdf: at(
        { msgtype: 'm.file', body: 'paper.pdf', url: up(makePdf(1), 'application/pdf'), info: { mimetype: 'application/pdf', size: 2048 } },
        t0 + 4,
      ),
      file: at({ msgtype: 'm.file', body: '../../.bashrc', url: up(words, 'text/plain'), info: { size: '17' } }, t0 + 5),
      gone: at(
        { msgtype: 'm.image', body: 'y'.repeat(50_000), url: `mxc://${hs().serverName}/nothing-here`, info: { mimetype: 'image/png' } },
        t0 + 6,
      ),
    };
    at({ msgtype: 'm.image', body: 'web.png', url: 'https://example.org/web.png' }, t0 + 7);

    // The peer's own encrypted image in the encrypted room, sent last.
    const page = await signedIn(user);
    const deviceId = (await page.evaluate(() => (window as unknown as Win).__conv.deviceId())) as string;
    const deadline = Date.now() + 15_000;
    while (!(await bob.crypto.getUserDeviceInfo([user.userId], true)).get(user.userId)?.has(deviceId)) {
      if (Date.now() > deadline) throw new Error('the page never published its device keys');
      await new Promise((r) => setTimeout(r, 200));
    }
    const enc = await encryptAttachment(new Uint8Array(png(5, 3)));
    const secret = (
      await bob.client.sendMessage(secretRoom, {
        msgtype: 'm.image',
        body: 'hidden.png',
        file: { ...enc.file, url: up(enc.data, 'application/octet-stream') },
        info: { mimetype: 'image/png' },
      } as never)
    ).event_id;

    await page.evaluate(installLinuxHostBridge);
    await openRoom(page, plain);
    await openRoom(page, secretRoom);
    await page.locator(`[data-timeline] [data-event-id="${secret}"] img`).waitFor(WAIT);
    await page.keyboard.press('Control+Shift+M');
    await page.locator('[data-media-browser]').waitFor(WAIT);

    const newestFirst = [secret, ids.gone, ids.file, ids.pdf, ids.audio, ids.video, ids.image];
    expect(await items(page)).toEqual(newestFirst);
    expect(await countLine(page)).toBe('7 items across 2 rooms');
    expect(await page.locator(`[data-media-item="${ids.pdf}"]`).innerText()).toContain('2.0 KB · PDF');
    expect(await page.locator(`[data-media-item="${ids.audio}"]`).innerText()).toMatch(/·\s*$/m);

    // The encrypted image is decrypted for its tile and opens in the lightbox; Escape closes only the lightbox.
    await page.locator(`[data-media-item="${secret}"][data-media-loaded]`).waitFor(WAIT);
    await page.click(`[data-media-item="${secret}"]`);
    const shown = page.locator('[data-lightbox] img');
    await shown.waitFor(WAIT);
    expect(await shown.evaluate((img: HTMLImageElement) => img.complete && [img.naturalWidth, img.naturalHeight])).toEqual([5, 3]);
    await page.keyboard.press('Escape');
    await page.locator('[data-lightbox]').waitFor({ ...WAIT, state: 'detached' });
    expect(await page.locator('[data-media-browser]').count()).toBe(1);
    // A click before the thumbnail arrived opens the lightbox once it is there.
    await page.click(`[data-media-item="${ids.image}"]`);
    await page.locator('[data-lightbox] img').waitFor(WAIT);
    await page.keyboard.press('Escape');
    await page.locator('[data-lightbox]').waitFor({ ...WAIT, state: 'detached' });
    // The tile whose thumbnail is missing shows no picture and opens nothing.
    await page.click(`[data-media-item="${ids.gone}"]`);
    await page.waitForTimeout(300);
    expect(await page.locator('[data-lightbox]').count()).toBe(0);

    // Tab and row icons are drawn as SVG, no emoji characters that may lack a font.
    const pictographs = await page.$$eval('[data-media-tab], [data-media-item]', (els) =>
      els.filter((e) => /\p{Extended_Pictographic}/u.test(e.textContent ?? '')).map((e) => e.textContent),
    );
    expect(pictographs).toEqual([]);
    expect(await page.locator('[data-media-tab] svg[data-media-icon]').count()).toBe(5);
    await page.click('[data-media-tab="image"]');
    expect(await items(page)).toEqual([secret, ids.gone, ids.image]);
    expect(await countLine(page)).toBe('3 items across 2 rooms');
    await page.click('[data-media-tab="file"]');
    expect(await items(page)).toEqual([ids.file, ids.pdf]);
    await page.click('[data-media-tab="all"]');
    await page.fill('[data-media-search]', 'VAULT');
    expect(await items(page)).toEqual([secret]);
    await page.fill('[data-media-search]', 'cat ');
    expect(await page.locator('[data-media-empty]').innerText()).toContain('No media found');
    expect(await countLine(page)).toBe('0 items across 0 rooms');
    await page.fill('[data-media-search]', '');

    // The file row saves the whole file through the host's dialog, offered under its base name only.
    await page.evaluate(() => {
      (window as unknown as { __hostAnswers: Record<string, () => unknown> }).__hostAnswers = { 'plugin:dialog|save': () => '/home/u/picked' };
    });
    await page.locator(`[data-media-item="${ids.file}"] [data-media-download]`).click();
    await page.waitForFunction(
      () => (window as unknown as { __hostCalls: { command: string }[] }).__hostCalls.some((c) => c.command === 'plugin:fs|write_file'),
      undefined,
      WAIT,
    );
    const calls = (await hostCalls(page)).filter((c) => c.command === 'plugin:dialog|save' || c.command === 'plugin:fs|write_file');
    expect(calls[0].args).toEqual({ options: { defaultPath: 'bashrc' } });
    expect(Object.values(calls[1].args as Record<string, number>)).toEqual([...words]);
    expect(calls[1].options).toEqual({ headers: { path: encodeURIComponent('/home/u/picked') } });

    // Reopening after the Images tab and a room: "All" again, the room kept.
    await page.click('[data-media-tab="image"]');
    await page.click('[data-media-browser] button[aria-haspopup="listbox"]');
    await page.getByRole('option', { name: 'Gallery' }).click();
    expect(await items(page)).toEqual([ids.gone, ids.image]);
    await page.click('[aria-label="Close modal"]');
    await page.locator('[data-media-browser]').waitFor({ ...WAIT, state: 'detached' });
    await page.keyboard.press('Control+Shift+M');
    await page.locator('[data-media-browser]').waitFor(WAIT);
    expect(await page.getAttribute('[data-media-tab="all"]', 'aria-selected')).toBe('true');
    expect(await items(page)).toEqual([ids.gone, ids.file, ids.pdf, ids.audio, ids.video, ids.image]);
  });
});

describe('media browser over the first-run wizard', () => {
  test('Ctrl+Shift+M opens it above the wizard, where it can be used; Escape closes it and the wizard stays', async () => {
    const user = newUser(hs());
    const page = await chromium.signIn(user, {
      records: { 'vexlorin-settings': { state: { language: 'en', onboardingCompleted: false }, version: 0 } },
    });
    const wizard = page.getByRole('dialog', { name: 'Welcome to Vexlorin' });
    await wizard.waitFor(WAIT);
    await page.keyboard.press('Control+Shift+M');
    await page.locator('[data-media-browser]').waitFor(WAIT);
    const search = (await page.locator('[data-media-search]').boundingBox())!;
    expect(
      await page.evaluate(([x, y]) => document.querySelector('[data-media-search]')!.contains(document.elementFromPoint(x, y)), [
        search.x + search.width / 2,
        search.y + search.height / 2,
      ] as const),
    ).toBe(true);
    await page.keyboard.press('Escape');
    await page.locator('[data-media-browser]').waitFor({ ...WAIT, state: 'detached' });
    expect(await wizard.count()).toBe(1);
  });
});
