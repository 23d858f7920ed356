// Messages and media in Chromium against the test homeserver: attachments
// plain and encrypted, hostile formatted and Markdown bodies through the
// real message view, and the message actions as the homeserver sees them.

import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { hostCalls, installLinuxHostBridge } from '../../testing/browser/host-bridge-stub';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { encodeImage } from '../../testing/homeserver/thumbnail';
import { encryptAttachment } from '../../testing/fixtures/decrypt-cases';
import { contentEscapes, HOSTILE_HTML, HOSTILE_MARKDOWN } from '../../testing/fixtures/hostile-html';
import type { ConversationHarness } from '../../testing/browser/harnesses/conversation/harness';
import type { MediaHarness } from '../../testing/browser/harnesses/media/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('media', { homeserver: hs });

const WAIT = { timeout: 15_000, polling: 50 };
type Win = { __conv: ConversationHarness; __media: MediaHarness; __pwned?: unknown; __opened: unknown[] };

async function openRoom(user: TestUser, roomId: string, { host = false } = {}): Promise<Page> {
  const page = await chromium.signIn(user, { prepare: chromium.refuseDialogs });
  await page.waitForFunction((id) => (window as unknown as Win).__conv.rooms().includes(id), roomId, WAIT);
  await page.evaluate((id) => (window as unknown as Win).__conv.loadAll(id), roomId);
  // Saving goes through the host's dialog and file write: its stand-in comes in once the session runs.
  if (host) await page.evaluate(installLinuxHostBridge);
  await page.evaluate((id) => (window as unknown as Win).__conv.selectRoom(id), roomId);
  await page.waitForSelector(`[data-timeline="${roomId}"]`, WAIT);
  return page;
}

const escapeRe = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const row = (page: Page, eventId: string) => page.locator(`[data-timeline] [data-event-id="${eventId}"]`);
const png = (w = 4, h = 4) => encodeImage('image/png', { width: w, height: h, data: Buffer.alloc(w * h * 4, 180) });

function seedMedia(uploader: string, data: Buffer | Uint8Array, contentType: string): string {
  return hs().seed.media({ data: Buffer.from(data), contentType, uploader });
}

function send(roomId: string, sender: string, content: Record<string, unknown>): string {
  return hs().seed.event({ roomId, sender, type: 'm.room.message', content });
}

describe('attachments', () => {
  test('plain and encrypted images, a custom emoji, wrong types and file cards: authenticated, decrypted, failures boxed', async () => {
    const user = newUser(hs());
    const bob = hs().seed.user({ username: `bob-${user.name}` }).userId;
    const room = hs().seed.room({ creator: bob, name: 'Media', preset: 'public_chat', members: [user.userId] });
    const image = png(6, 5);
    const plain = send(room, bob, {
      msgtype: 'm.image',
      body: 'plain.png',
      url: seedMedia(bob, image, 'image/png'),
      info: { mimetype: 'image/png' },
    });
    const enc = await encryptAttachment(new Uint8Array(png(7, 3)));
    const encUri = seedMedia(bob, enc.data, 'application/octet-stream');
    const secret = send(room, bob, { msgtype: 'm.image', body: 'secret.png', file: { ...enc.file, url: encUri }, info: { mimetype: 'image/png' } });
    const wrongKey = send(room, bob, {
      msgtype: 'm.image',
      body: 'wrong.png',
      file: { ...enc.file, url: encUri, hashes: { sha256: 'AAAA' } },
      info: { mimetype: 'image/png' },
    });
    const svg = send(room, bob, {
      msgtype: 'm.image',
      body: 'vector',
      url: seedMedia(bob, Buffer.from('<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=1"/>'), 'image/svg+xml'),
      info: { mimetype: 'image/svg+xml' },
    });
    const html = send(room, bob, {
      msgtype: 'm.image',
      body: 'page',
      url: seedMedia(bob, Buffer.from('<script>1</script>'), 'text/html'),
      info: { mimetype: 'text/html' },
    });
    const emojiUri = seedMedia(bob, png(8, 8), 'image/png');
    const emoji = send(room, bob, {
      msgtype: 'm.text',
      body: ':blob: hi',
      format: 'org.matrix.custom.html',
      formatted_body: `<img data-mx-emoticon src="${emojiUri}" alt=":blob:" title=":blob:" height="32"> hi`,
    });
    const file = send(room, bob, {
      msgtype: 'm.file',
      body: 'report.pdf',
      url: seedMedia(bob, Buffer.from('%PDF'), 'application/pdf'),
      info: { size: 2048 },
    });
    const odd = send(room, bob, {
      msgtype: 'm.file',
      body: 'odd.bin',
      url: seedMedia(bob, Buffer.from('x'), 'application/octet-stream'),
      info: { size: 'huge' },
    });

    const page = await openRoom(user, room);
    const loaded = (id: string) =>
      page.waitForFunction(
        (sel) => {
          const img = document.querySelector<HTMLImageElement>(sel);
          return !!img && img.src.startsWith('blob:') && img.complete && img.naturalWidth > 0;
        },
        `[data-event-id="${id}"] img`,
        WAIT,
      );
    await loaded(plain);
    await loaded(secret);
    await loaded(emoji);
    expect(
      await row(page, secret)
        .locator('img')
        .evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]),
    ).toEqual([7, 3]);
    expect(
      await row(page, emoji)
        .locator('img')
        .evaluate((img: HTMLImageElement) => img.getBoundingClientRect().height),
    ).toBe(20);
    for (const id of [wrongKey, svg, html]) await row(page, id).locator('[data-media-failed]').waitFor(WAIT);
    expect(await row(page, svg).innerText()).toContain('Image failed to load');
    expect(await row(page, file).innerText()).toContain('2.0 KB');
    expect(await row(page, file).locator('button[title="PDF Preview"]').count()).toBe(1);
    expect(await row(page, odd).innerText()).not.toMatch(/\d B|KB|MB/);

    const media = hs().requests.filter((r) => r.path.includes('/media/'));
    expect(media.length).toBeGreaterThan(0);
    expect(media.filter((r) => !r.path.startsWith('/_matrix/client/v1/media/') || !r.headers.authorization?.startsWith('Bearer '))).toEqual([]);
    expect(await page.evaluate(() => (window as unknown as Win).__pwned)).toBeUndefined();

    const table = await page.evaluate(() => (window as unknown as Win).__media.runDecryptCases());
    expect(Object.entries(table).filter(([, r]) => r !== 'ok')).toEqual([]);
  });
});

describe('a server from before authenticated media', () => {
  test('every picture, in the timeline, the pinned list, the thread panel and the room settings, comes from the endpoints its versions offer', async () => {
    hs().configure({ authenticated_media: false });
    try {
      const user = newUser(hs());
      const seed = hs().seed;
      const bob = seed.user({ username: `bob-${user.name}` }).userId;
      seed.resolveUser(bob).avatarUrl = seedMedia(bob, png(8, 8), 'image/png');
      const room = seed.room({ creator: bob, name: 'Older server', preset: 'public_chat', members: [user.userId] });
      seed.state(room, bob, 'm.room.avatar', { url: seedMedia(bob, png(9, 9), 'image/png') });
      const root = seed.message(room, bob, 'the root of a thread');
      send(room, bob, {
        msgtype: 'm.text',
        body: 'in the thread',
        'm.relates_to': { rel_type: 'm.thread', event_id: root, is_falling_back: true, 'm.in_reply_to': { event_id: root } },
      });
      seed.state(room, bob, 'm.room.pinned_events', { pinned: [root] });
      const from = hs().requests.at(-1)?.seq ?? 0;

      const page = await openRoom(user, room);
      const pictures = (where: string) => page.locator(`${where} img[src^="blob:"]`);
      await pictures(`[data-timeline] [data-event-id="${root}"]`).first().waitFor(WAIT);
      await page.click('[data-header-button="pins"]');
      await pictures('[data-popover="pins"] [data-result-row]').first().waitFor(WAIT);
      await page.evaluate((a) => (window as unknown as Win).__conv.openThread(a[0], a[1]), [room, root]);
      await pictures('[data-thread-panel] [data-thread-root]').first().waitFor(WAIT);
      await pictures('[data-thread-panel] [data-thread-avatars]').first().waitFor(WAIT);
      await page.evaluate((id) => (window as unknown as Win).__conv.openRoomSettings(id), room);
      await pictures(`[data-room-settings="${room}"]`).first().waitFor(WAIT);
      await page.click('[data-settings-dialog-tab="members"]');
      await pictures(`[data-room-settings="${room}"]`).first().waitFor(WAIT);
      await page.waitForTimeout(300);

      const media = hs().requests.filter((r) => r.seq > from && r.path.includes('/media/'));
      expect(media.filter((r) => !r.path.startsWith('/_matrix/media/v3/'))).toEqual([]);
      expect(media.filter((r) => r.path.startsWith('/_matrix/media/v3/thumbnail/')).length).toBeGreaterThan(0);
    } finally {
      hs().configure({ authenticated_media: true });
    }
  });
});

describe('hostile bodies', () => {
  test('the corpus and hostile Markdown: nothing runs, nothing is requested past the loader, nothing leaves its box, links open outside', async () => {
    const user = newUser(hs());
    const bob = hs().seed.user({ username: `eve-${user.name}` }).userId;
    const room = hs().seed.room({ creator: bob, name: 'Hostile', preset: 'public_chat', members: [user.userId] });
    const ids: Record<string, string> = {};
    for (const [name, formatted] of Object.entries(HOSTILE_HTML)) {
      ids[name] = send(room, bob, {
        msgtype: 'm.text',
        body: name,
        format: 'org.matrix.custom.html',
        formatted_body: formatted.replace('mxc://localhost/', `mxc://${hs().serverName}/`),
      });
    }
    for (const [name, body] of Object.entries(HOSTILE_MARKDOWN)) ids[name] = send(room, bob, { msgtype: 'm.text', body });

    const page = await openRoom(user, room);
    const outside: string[] = [];
    page.on('request', (r) => {
      if (!r.url().startsWith(chromium.url()) && !r.url().startsWith(hs().url) && !r.url().startsWith('blob:') && !r.url().startsWith('data:'))
        outside.push(r.url());
    });
    await row(page, ids.fenced).locator('.hljs').waitFor(WAIT);
    for (const [name, id] of Object.entries(ids)) {
      await row(page, id)
        .waitFor({ ...WAIT, state: 'attached' })
        .catch(() => {
          throw new Error(`row ${name} not shown`);
        });
    }

    // Hover and press everything that could carry a handler.
    for (const id of [ids.handler, ids.svg, ids.math]) await row(page, id).hover();
    const escaped = await page.evaluate(contentEscapes);
    expect(escaped).toEqual([]);
    expect(await page.$$eval('[data-timeline] [data-event-id="$forged"]', (els) => els.length)).toBe(0);
    expect(await row(page, ids.replyFallback).innerText()).not.toContain('forged quote');
    expect(await row(page, ids.rawScript).innerText()).toContain('<script>');
    // Past the fold the body shows its first part; its "Show more" draws the rest.
    await row(page, ids.deepQuote).locator('[data-show-more]').click();
    expect(await row(page, ids.deepQuote).innerText()).toContain('deep');

    await page.evaluate(() => {
      const w = window as unknown as Win;
      w.__opened = [];
      window.open = ((...args: unknown[]) => {
        w.__opened.push(args);
        return null;
      }) as typeof window.open;
    });
    const before = page.url();
    await row(page, ids.opener).locator('a').click();
    await row(page, ids.opener).locator('a').click({ button: 'middle' });
    await row(page, ids.image).locator('a').click();
    await row(page, ids.javascriptLink).locator('a').click();
    await row(page, ids.scriptLink).locator('a').click();
    expect(page.url()).toBe(before);
    expect(await page.evaluate(() => (window as unknown as Win).__opened)).toEqual([
      ['https://example.org/', '_blank', 'noopener,noreferrer'],
      ['https://example.org/', '_blank', 'noopener,noreferrer'],
      ['https://tracker.example/pixel.png', '_blank', 'noopener,noreferrer'],
    ]);
    expect(await page.evaluate(() => (window as unknown as Win).__pwned)).toBeUndefined();
    expect(outside).toEqual([]);
  });
});

describe('actions', () => {
  test('reaction toggle, pin, delete from toolbar and menu, and saving an encrypted file through the host', async () => {
    const user = newUser(hs());
    const bob = hs().seed.user({ username: `carol-${user.name}` }).userId;
    const room = hs().seed.room({ creator: user.userId, name: 'Acts', preset: 'public_chat', members: [bob] });
    const words = new TextEncoder().encode('the file inside');
    const enc = await encryptAttachment(new Uint8Array(words));
    const fileEvent = send(room, bob, {
      msgtype: 'm.file',
      body: '../../.config/evil\u202Egpj.exe',
      file: { ...enc.file, url: seedMedia(bob, enc.data, 'application/octet-stream') },
      info: { size: words.length },
    });
    const target = send(room, bob, { msgtype: 'm.text', body: 'react to me' });
    const mine1 = send(room, user.userId, { msgtype: 'm.text', body: 'first of mine' });
    const mine2 = send(room, user.userId, { msgtype: 'm.text', body: 'second of mine' });

    const page = await openRoom(user, room, { host: true });
    await row(page, mine2).waitFor(WAIT);
    const after = () => hs().requests.at(-1)?.seq ?? 0;

    // The toolbar's quick bar adds a reaction; the chip then removes it.
    await row(page, target).hover();
    await row(page, target).locator('[data-tool="react"]').click();
    await row(page, target).locator('[data-quick-bar] button').first().click();
    await row(page, target).locator('[data-reaction-chip][data-own]').waitFor(WAIT);
    let seq = after();
    await row(page, target).locator('[data-reaction-chip][data-own]').click();
    const redaction = await hs().waitForRequest({ method: 'PUT', path: new RegExp(`/rooms/${escapeRe(room)}/redact/`), after: seq });
    expect(redaction.status).toBe(200);

    seq = after();
    await row(page, target).hover();
    await row(page, target).locator('[data-tool="pin"]').click();
    const pin = await hs().waitForRequest({
      method: 'PUT',
      path: new RegExp(`/rooms/${escapeRe(room)}/state/m\\.room\\.pinned_events/?$`),
      after: seq,
    });
    expect(pin.body).toEqual({ pinned: [target] });

    // The toolbar asks first; the menu deletes at once.
    seq = after();
    await row(page, mine1).hover();
    await row(page, mine1).locator('[data-tool="delete"]').click();
    await row(page, mine1).locator('[data-delete-confirm] button', { hasText: 'Delete' }).click();
    await hs().waitForRequest({ method: 'PUT', path: new RegExp(`/rooms/${escapeRe(room)}/redact/${escapeRe(mine1)}/`), after: seq });
    seq = after();
    await row(page, mine2).click({ button: 'right' });
    // The menu opens at the pointer and may reach below the window's edge.
    await page.locator('[data-menu-item="delete"]').dispatchEvent('click');
    await hs().waitForRequest({ method: 'PUT', path: new RegExp(`/rooms/${escapeRe(room)}/redact/${escapeRe(mine2)}/`), after: seq });
    await page.locator('[data-message-menu]').waitFor({ ...WAIT, state: 'detached' });

    await page.evaluate(() => {
      (window as unknown as { __hostAnswers: Record<string, () => unknown> }).__hostAnswers = {
        'plugin:dialog|save': () => '/home/u/Downloads/picked.exe',
      };
    });
    await row(page, fileEvent).locator('[data-file-download]').click();
    await page.waitForFunction(
      () => (window as unknown as { __hostCalls: { command: string }[] }).__hostCalls.some((c) => c.command === 'plugin:fs|write_file'),
      undefined,
      WAIT,
    );
    const calls = (await hostCalls(page)).filter((c) => c.command === 'plugin:dialog|save' || c.command === 'plugin:fs|write_file');
    expect(calls[0].args).toEqual({ options: { defaultPath: 'evilgpj.exe', filters: [{ name: 'File', extensions: ['exe'] }] } });
    expect(Object.values(calls[1].args as Record<string, number>)).toEqual([...words]);
    expect(calls[1].options).toEqual({ headers: { path: encodeURIComponent('/home/u/Downloads/picked.exe') } });
  });
});
