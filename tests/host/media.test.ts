// Messages and media in the desktop host (WebKitGTK): encrypted attachments
// decrypt whichever base64 spelling their key uses, a wrong hash shows the
// failure box, and a press on a link of someone's formatted message reaches
// the system's URL opener while the page stays where it is; a file dragged
// from the desktop onto the composer is sent.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchHost, makeHome, waitFor, xdotool, type HostHome } from './support/host';
import { dragFilesOnto } from './support/drag';
import { startSessionBus, type SessionBus } from './support/secret-service';
import { startXvfb, type Xvfb } from './support/xvfb';
import { startHomeserver, type StartedHomeserver } from '../../testing/homeserver/index';
import { encodeImage } from '../../testing/homeserver/thumbnail';
import { encryptAttachment } from '../../ui/media/test-support/decrypt-cases';
import { makePdf } from '../../ui/media/test-support/pdf-fixtures';

describe('media in the desktop host', () => {
  let xvfb: Xvfb;
  let home: HostHome;
  let bus: SessionBus;
  let hs: StartedHomeserver;

  beforeAll(async () => {
    [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 })]);
    home = makeHome();
    bus = await startSessionBus(home, { keyring: true });
  });
  afterAll(async () => {
    await bus?.stop();
    await xvfb?.stop();
    await hs?.stop();
    home?.remove();
  });

  test('encrypted images decrypt with either key spelling; a wrong hash is boxed; a link press goes to the opener; a file dropped from the desktop is sent; a PDF renders, pages and closes; Ctrl+Shift+M lists the media', async () => {
    hs.seed.user({ username: 'viewer', password: 'Viewer-pass-1!' });
    const bob = hs.seed.user({ username: 'bob' }).userId;
    // A third member, so the room is a channel rather than a direct message.
    const carol = hs.seed.user({ username: 'carol' }).userId;
    const room = hs.seed.room({ creator: bob, name: 'Host media', preset: 'public_chat', members: ['@viewer:localhost', carol] });
    const image = encodeImage('image/png', { width: 5, height: 3, data: Buffer.alloc(60, 90) });
    // A key whose base64 holds "+" and "/": URL-safe it holds "-" and "_".
    const enc = await encryptAttachment(new Uint8Array(image), new Uint8Array(32).fill(0xfb).map((v, i) => (i % 3 === 2 ? 0xff : v)));
    const url = hs.seed.media({ data: Buffer.from(enc.data), contentType: 'application/octet-stream', uploader: bob });
    const k = (enc.file.key as { k: string }).k;
    const pdf = makePdf(3);
    const standard = { ...(enc.file.key as object), k: k.replace(/-/g, '+').replace(/_/g, '/') + '=' };
    // A second apart, so that the media browser's newest-first order is theirs.
    let ts = Date.now() - 60_000;
    const send = (content: Record<string, unknown>) =>
      hs.seed.event({ roomId: room, sender: bob, type: 'm.room.message', content, ts: (ts += 1_000) });
    const ids = {
      urlSafe: send({ msgtype: 'm.image', body: 'a.png', file: { ...enc.file, url }, info: { mimetype: 'image/png' } }),
      standard: send({ msgtype: 'm.image', body: 'b.png', file: { ...enc.file, url, key: standard }, info: { mimetype: 'image/png' } }),
      wrongHash: send({ msgtype: 'm.image', body: 'c.png', file: { ...enc.file, url, hashes: { sha256: 'AAAA' } }, info: { mimetype: 'image/png' } }),
      link: send({
        msgtype: 'm.text',
        body: 'see example',
        format: 'org.matrix.custom.html',
        formatted_body: '<p>see <a href="https://example.org/peer-link" rel="opener" target="_self">example</a></p>',
      }),
      pdf: send({
        msgtype: 'm.file',
        body: 'paper.pdf',
        url: hs.seed.media({ data: Buffer.from(pdf), contentType: 'application/pdf', uploader: bob }),
        info: { mimetype: 'application/pdf', size: pdf.length },
      }),
    };

    const host = launchHost({
      binary: 'vexlorin-test-host',
      display: xvfb.display,
      home,
      page: '/login',
      env: { ...bus.env, SSL_CERT_FILE: hs.ca!.caCertPath, VEXLORIN_TEST_OPENER: 'report' },
      script: `(async () => {
        const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
        const until = (what, test, ms = 60000) => new Promise((resolve, reject) => {
          const end = Date.now() + ms;
          const tick = () => { const v = test(); if (v) resolve(v); else if (Date.now() > end) reject('timed out waiting for ' + what); else setTimeout(tick, 20); };
          tick();
        });
        try {
          if (!sessionStorage.getItem('seeded')) {
            sessionStorage.setItem('seeded', '1');
            localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
            location.reload();
            return;
          }
          const set = (name, value) => {
            const el = document.querySelector('input[name="' + name + '"]');
            Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
            el.dispatchEvent(new Event('input', { bubbles: true }));
          };
          await until('the login form', () => document.querySelector('[data-page="login"] input[name="homeserver"]'));
          set('homeserver', ${JSON.stringify(hs.url)});
          set('username', 'viewer');
          set('password', 'Viewer-pass-1!');
          document.querySelector('button[type="submit"]').click();
          const entry = await until('the room in the channel list', () => document.querySelector('[data-channel-id="${room}"] button'));
          entry.click();
          const ids = ${JSON.stringify(ids)};
          const row = (id) => document.querySelector('[data-timeline] [data-event-id="' + CSS.escape(id) + '"]');
          const loaded = (id) => until('image ' + id, () => {
            const img = row(id)?.querySelector('img');
            return img && img.src.startsWith('blob:') && img.complete && img.naturalWidth > 0 ? [img.naturalWidth, img.naturalHeight] : null;
          });
          const sizes = { urlSafe: await loaded(ids.urlSafe), standard: await loaded(ids.standard) };
          await until('the failure box', () => row(ids.wrongHash)?.querySelector('[data-media-failed]'));
          const before = location.href;
          const link = await until('the link', () => row(ids.link)?.querySelector('a'));
          link.click();
          await new Promise((r) => setTimeout(r, 500));
          report('done', { sizes, stayed: location.href === before });

          // A file dragged from the desktop onto the composer joins the tray and is sent.
          const zone = await until('the composer', () => document.querySelector('[data-drop-zone]'));
          const box = zone.getBoundingClientRect();
          report('composer', { x: box.left + box.width / 2, y: box.top + box.height / 2 });
          await until('the dropped file in the tray', () => document.querySelector('[data-pending-file="dropped.txt"]'));
          document.querySelector('[data-send-uploads]').click();
          await until('the tray to empty', () => !document.querySelector('[data-pending-file]'));
          report('sent', true);

          // The PDF viewer: pdf.js parses on its own module worker (counted
          // here), draws the page onto the canvas and lays its text over it.
          const workers = { made: 0, ended: 0 };
          const Native = window.Worker;
          window.Worker = class extends Native {
            constructor(url, options) { super(url, options); workers.made++; }
            terminate() { workers.ended++; super.terminate(); }
          };
          row(ids.pdf).querySelector('button[title="PDF Preview"]').click();
          const pageText = (n) => until('page ' + n, () => {
            const layer = document.querySelector('[data-pdf-page] .textLayer');
            return layer && layer.textContent.includes('Page ' + n + ' of 3') ? layer : null;
          });
          await pageText(1);
          const canvas = () => document.querySelector('[data-pdf-page] canvas');
          const inked = await until('ink on the canvas', () => {
            const c = canvas();
            if (!c || !c.width) return null;
            const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            for (let i = 0; i < px.length; i += 4) if (px[i + 3] > 0 && px[i] < 100) return true;
            return null;
          });
          const width = canvas().getBoundingClientRect().width;
          document.querySelector('[data-pdf-control="Next page"]').click();
          await pageText(2);
          const pages = document.querySelector('[data-pdf-pages]').textContent;
          document.querySelector('[data-pdf-control="Zoom in"]').click();
          await until('the wider page', () => canvas() && canvas().getBoundingClientRect().width > width);
          const zoom = document.querySelector('[data-pdf-zoom]').textContent;
          const title = document.querySelector('[data-pdf-title]');
          const named = title.textContent;
          title.click();
          await until('the viewer to close', () => !document.querySelector('[data-pdf-viewer]'));
          await until('the worker to end', () => workers.ended === 1);
          report('pdf', { inked, pages, zoom, named, workers, fakeWorker: 'pdfjsWorker' in globalThis });

          // The media browser, opened by the key press the test makes in the window.
          report('keys', true);
          await until('the media browser', () => document.querySelector('[data-media-browser] [data-media-item]'));
          report('browser', {
            items: [...document.querySelectorAll('[data-media-grid] [data-media-item]')].map((e) => e.getAttribute('data-media-item')),
            count: document.querySelector('[data-media-count]')?.textContent,
          });
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 200_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const done = await Promise.race([host.waitForReport<{ sizes: Record<string, number[]>; stayed: boolean }>('done', 110_000), failed]);
      expect(done).toEqual({ sizes: { urlSafe: [5, 3], standard: [5, 3] }, stayed: true });
      // The page reports after the press, so the opener's line is out by then.
      expect(
        host
          .output()
          .split('\n')
          .filter((l) => l.startsWith('VEXLORIN-OPENER ')),
      ).toEqual(['VEXLORIN-OPENER https://example.org/peer-link']);

      const composer = await Promise.race([host.waitForReport<{ x: number; y: number }>('composer', 30_000), failed]);
      const win = await waitFor(() => xdotool(xvfb.display, 'search', '--onlyvisible', '--pid', String(host.proc.pid)).split('\n')[0]);
      const dropped = join(home.root, 'dropped.txt');
      writeFileSync(dropped, 'bytes from the desktop\n');
      const ended = await dragFilesOnto(xvfb.display, [dropped], win, composer.x, composer.y);
      expect(ended).toBe('done');
      await Promise.race([host.waitForReport('sent', 30_000), failed]);
      const post = hs
        .requestsTo('PUT', '/_matrix/client/v3/rooms/*/send/m.room.message/*')
        .map((r) => r.body as { body?: string; url?: string })
        .find((c) => c.body === 'dropped.txt');
      expect(post).toMatchObject({ msgtype: 'm.file', info: { mimetype: 'text/plain', size: 23 } });
      const upload = hs.requests.find((r) => r.method === 'POST' && r.path.endsWith('/upload'));
      // Through the host's HTTP client, not the web view's network stack.
      expect(upload?.headers['user-agent']).toMatch(/^Vexlorin\//);
      expect(hs.store.media.get(post!.url!.split('/').pop()!)?.data.toString()).toBe('bytes from the desktop\n');

      // Drawn on the real worker (no stand-in in the page), paged, zoomed, closed with its worker ended.
      const shown = await Promise.race([host.waitForReport('pdf', 60_000), failed]);
      expect(shown).toEqual({
        inked: true,
        pages: '2 / 3',
        zoom: '140%',
        named: 'paper.pdf',
        workers: { made: 1, ended: 1 },
        fakeWorker: false,
      });
      await Promise.race([host.waitForReport('keys', 10_000), failed]);
      xdotool(xvfb.display, 'windowfocus', '--sync', win);
      xdotool(xvfb.display, 'key', 'ctrl+shift+m');
      const listed = await Promise.race([host.waitForReport<{ items: string[]; count: string }>('browser', 30_000), failed]);
      // Newest first: the dropped file, the PDF, then the three images.
      expect(listed).toEqual({
        items: [expect.any(String), ids.pdf, ids.wrongHash, ids.standard, ids.urlSafe],
        count: '5 items across 1 rooms',
      });
    } finally {
      await host.kill();
    }
  }, 210_000);
});
