// Messages and media in the desktop host (WebKitGTK): encrypted attachments
// decrypt whichever base64 spelling their key uses, a wrong hash shows the
// failure box, and a press on a link of someone's formatted message reaches
// the system's URL opener while the page stays where it is; the decryption
// table runs on WebKitGTK's own WebCrypto; the hostile corpus and Markdown go
// through the real message view with nothing run, loaded from elsewhere or
// drawn outside its box; a file dragged from the desktop onto the composer is sent;
// every kind of picture loads from a homeserver on a port of its own; a file
// dragged into an encrypted room is read, encrypted and sent by the host and
// decrypts on a peer to the same bytes.
import { describe, expect, test } from 'vitest';
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';
import { launchHost, makeHome, waitFor, xdotool } from '../../testing/host/host';
import { dragFilesOnto } from '../../testing/host/drag';
import { startSessionBus } from '../../testing/host/secret-service';
import { useHostSession } from '../../testing/host/use-host-session';
import { encodeImage } from '../../testing/homeserver/thumbnail';
import { encryptAttachment } from '../../testing/fixtures/decrypt-cases';
import { makePdf } from '../../testing/fixtures/pdf-fixtures';
import { contentEscapes, HOSTILE_HTML, HOSTILE_MARKDOWN } from '../../testing/fixtures/hostile-html';
import { pageModulesScript } from '../../testing/host/page-modules';
import { Peer } from '../../testing/peer/peer';
import { decryptAttachment } from '../../ui/media/decrypt-attachment';

describe('media in the desktop host', () => {
  const session = useHostSession();

  test('encrypted images decrypt with either key spelling; a wrong hash is boxed; a link press goes to the opener; the decryption table and hostile bodies hold; a file dropped from the desktop is sent; a PDF renders, pages and closes; Ctrl+Shift+M lists the media', async () => {
    session.hs.seed.user({ username: 'viewer', password: 'Viewer-pass-1!' });
    const bob = session.hs.seed.user({ username: 'bob' }).userId;
    // A third member, so the room is a channel rather than a direct message.
    const carol = session.hs.seed.user({ username: 'carol' }).userId;
    const room = session.hs.seed.room({ creator: bob, name: 'Host media', preset: 'public_chat', members: ['@viewer:localhost', carol] });
    const image = encodeImage('image/png', { width: 5, height: 3, data: Buffer.alloc(60, 90) });
    // A key whose base64 holds "+" and "/": URL-safe it holds "-" and "_".
    const enc = await encryptAttachment(new Uint8Array(image), new Uint8Array(32).fill(0xfb).map((v, i) => (i % 3 === 2 ? 0xff : v)));
    const url = session.hs.seed.media({ data: Buffer.from(enc.data), contentType: 'application/octet-stream', uploader: bob });
    const k = (enc.file.key as { k: string }).k;
    const pdf = makePdf(3);
    const standard = { ...(enc.file.key as object), k: k.replace(/-/g, '+').replace(/_/g, '/') + '=' };
    // A second apart, so that the media browser's newest-first order is theirs.
    let ts = Date.now() - 60_000;
    const send = (content: Record<string, unknown>) =>
      session.hs.seed.event({ roomId: room, sender: bob, type: 'm.room.message', content, ts: (ts += 1_000) });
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
        url: session.hs.seed.media({ data: Buffer.from(pdf), contentType: 'application/pdf', uploader: bob }),
        info: { mimetype: 'application/pdf', size: pdf.length },
      }),
    };
    // The hostile corpus and Markdown, a few to a room so that each room's first sync holds them all.
    const hostile = [
      ...Object.entries(HOSTILE_HTML).map(([name, html]) => [
        name,
        { msgtype: 'm.text', body: name, format: 'org.matrix.custom.html', formatted_body: html.replace('mxc://localhost/', `mxc://${session.hs.serverName}/`) },
      ]),
      ...Object.entries(HOSTILE_MARKDOWN).map(([name, body]) => [name, { msgtype: 'm.text', body }]),
    ] as [string, Record<string, unknown>][];
    const hostileRooms: { room: string; ids: Record<string, string> }[] = [];
    for (let i = 0; i < hostile.length; i += 9) {
      const r = session.hs.seed.room({ creator: bob, name: `Hostile ${i / 9}`, preset: 'public_chat', members: ['@viewer:localhost', carol] });
      const roomIds: Record<string, string> = {};
      for (const [name, content] of hostile.slice(i, i + 9))
        roomIds[name] = session.hs.seed.event({ roomId: r, sender: bob, type: 'm.room.message', content });
      hostileRooms.push({ room: r, ids: roomIds });
    }

    const host = session.launch({
      page: '/login',
      env: { VEXLORIN_TEST_OPENER: 'report' },
      script:
        pageModulesScript('__decrypt', {
          './decrypt-cases': 'testing/fixtures/decrypt-cases.ts',
          '../../ui/media/decrypt-attachment': 'ui/media/decrypt-attachment.ts',
        }) +
        `(async () => {
        // The script trap: anything a sender's content runs would set these.
        const ran = [];
        Object.defineProperty(window, '__pwned', { configurable: false, get: () => undefined, set: (v) => ran.push('__pwned=' + String(v)) });
        for (const name of ['alert', 'confirm', 'prompt']) window[name] = (...args) => { ran.push(name + ' ' + args.join()); };
        // The request log: every load of the web view, and every one its policy refused.
        // WebKitGTK keeps no resource timing for the app's own scheme, so requests are
        // logged where they start: fetch and XMLHttpRequest of the page, every Request
        // (the host's HTTP client is handed one), and any loading attribute in the document.
        const refused = [];
        document.addEventListener('securitypolicyviolation', (e) => refused.push(e.blockedURI));
        const requested = [];
        const NativeRequest = window.Request;
        window.Request = class extends NativeRequest {
          constructor(input, init) { super(input, init); requested.push(this.url); }
        };
        const nativeFetch = window.fetch;
        window.fetch = function (input, init) { requested.push(String(input instanceof NativeRequest ? input.url : input)); return nativeFetch.call(this, input, init); };
        const nativeOpen = XMLHttpRequest.prototype.open;
        XMLHttpRequest.prototype.open = function (method, url, ...rest) { requested.push(String(url)); return nativeOpen.call(this, method, url, ...rest); };
        const loading = (el) => {
          if (el.nodeType !== 1) return;
          for (const name of ['src', 'srcset', 'poster', 'data', 'background', 'action', 'formaction']) if (el.hasAttribute(name)) requested.push(el.getAttribute(name));
          if (el.localName === 'link' && el.hasAttribute('href')) requested.push(el.getAttribute('href'));
        };
        new MutationObserver((records) => {
          for (const r of records) {
            if (r.type === 'attributes') loading(r.target);
            for (const n of r.addedNodes) { loading(n); if (n.querySelectorAll) n.querySelectorAll('*').forEach(loading); }
          }
        }).observe(document, { subtree: true, childList: true, attributes: true });
        ${pageHelpers()}
        try {
          ${signInSteps(session.hs.url, 'viewer', 'Viewer-pass-1!')}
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

          // The decryption table, run by WebKitGTK's own WebCrypto.
          report('decrypt', await window.__decrypt.runDecryptCases());

          // Each hostile room through the real message view: every row shows, nothing runs or escapes.
          const contentEscapes = ${contentEscapes.toString()};
          const hostile = { escaped: [], missing: [], texts: {} };
          for (const { room, ids: roomIds } of ${JSON.stringify(hostileRooms)}) {
            (await until('hostile room ' + room, () => document.querySelector('[data-channel-id="' + room + '"] button'))).click();
            await until('its timeline', () => document.querySelector('[data-timeline="' + room + '"]'));
            for (const [name, id] of Object.entries(roomIds)) {
              const shown = await until('row ' + name, () => row(id), 20000).catch(() => null);
              if (!shown) hostile.missing.push(name);
              else {
                // A long body shows its first part; its "Show more" draws the rest.
                const more = shown.querySelector('[data-show-more]');
                if (more) {
                  more.click();
                  await new Promise((resolve) => requestAnimationFrame(resolve));
                }
                // The start and the end of the row: a long body shown as plain text keeps its last words at the end.
                hostile.texts[name] = shown.innerText.slice(0, 200) + ' … ' + shown.innerText.slice(-200);
              }
            }
            if (roomIds.fenced) await until('highlighted code', () => row(roomIds.fenced).querySelector('.hljs'));
            for (const el of document.querySelectorAll('[data-timeline] .message-content *')) {
              for (const type of ['mouseover', 'mouseenter', 'focus']) el.dispatchEvent(new Event(type, { bubbles: true }));
            }
            hostile.escaped.push(...contentEscapes());
          }
          hostile.forged = document.querySelectorAll('[data-event-id="$forged"]').length;
          await new Promise((r) => setTimeout(r, 500));
          hostile.ran = ran;
          hostile.refused = refused;
          hostile.loads = requested.map((u) => new URL(u, location.href).href);
          hostile.stayed = location.href === before;
          hostile.origin = location.origin;
          report('hostile', hostile);

          // Back to the media room for the drop, the PDF and the media browser.
          (await until('the media room again', () => document.querySelector('[data-channel-id="${room}"] button'))).click();
          await until('its timeline', () => document.querySelector('[data-timeline="${room}"]'));
          await until('the PDF row', () => row(ids.pdf)?.querySelector('button[title="PDF Preview"]'));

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
      const failed = host.waitForReport('failed', 260_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const done = await Promise.race([host.waitForReport<{ sizes: Record<string, number[]>; stayed: boolean }>('done', 110_000), failed]);
      expect(done).toEqual({ sizes: { urlSafe: [5, 3], standard: [5, 3] }, stayed: true });
      const table = await Promise.race([host.waitForReport<Record<string, string>>('decrypt', 30_000), failed]);
      expect(Object.keys(table)).toContain('the same key in standard base64 with padding');
      expect(Object.entries(table).filter(([, r]) => r !== 'ok')).toEqual([]);

      type Hostile = {
        escaped: string[];
        missing: string[];
        texts: Record<string, string>;
        forged: number;
        ran: string[];
        refused: string[];
        loads: string[];
        stayed: boolean;
        origin: string;
      };
      const seen = await Promise.race([host.waitForReport<Hostile>('hostile', 60_000), failed]);
      expect(seen.missing).toEqual([]);
      expect(seen.escaped).toEqual([]);
      expect(seen.forged).toBe(0);
      expect(seen.ran).toEqual([]);
      expect(seen.stayed).toBe(true);
      expect(seen.texts.replyFallback).not.toContain('forged quote');
      expect(seen.texts.rawScript).toContain('<script>');
      expect(seen.texts.deepQuote).toContain('deep');
      // The page loads only from itself, blob: and the test homeserver; nothing was even attempted elsewhere.
      const allowed = (u: string) => u.startsWith(seen.origin + '/') || u.startsWith('blob:') || u.startsWith('data:') || u.startsWith(session.hs.url);
      expect(seen.loads.filter((u) => !allowed(u))).toEqual([]);
      // The log sees the homeserver's media requests, so it would see others.
      expect(seen.loads.some((u) => u.startsWith(`${session.hs.url}/_matrix/client/v1/media/`))).toBe(true);
      expect(seen.refused).toEqual([]);
      // Media go to the homeserver's authenticated endpoints; the legacy one only after those failed for the same media.
      const media = session.hs.requests.filter((r) => r.path.includes('/media/'));
      const mediaId = (path: string) => path.split('/').slice(-2).join('/');
      const failedAuthenticated = new Set(media.filter((r) => r.path.startsWith('/_matrix/client/v1/media/') && (r.status ?? 0) >= 400).map((r) => mediaId(r.path)));
      expect(
        media.filter((r) =>
          r.path.startsWith('/_matrix/client/v1/media/') ? !r.headers.authorization?.startsWith('Bearer ') : !failedAuthenticated.has(mediaId(r.path)),
        ),
      ).toEqual([]);
      // The page reports after the press, so the opener's line is out by then.
      expect(
        host
          .output()
          .split('\n')
          .filter((l) => l.startsWith('VEXLORIN-OPENER ')),
      ).toEqual(['VEXLORIN-OPENER https://example.org/peer-link']);

      const composer = await Promise.race([host.waitForReport<{ x: number; y: number }>('composer', 30_000), failed]);
      const win = await waitFor(() => xdotool(session.xvfb.display, 'search', '--onlyvisible', '--pid', String(host.proc.pid)).split('\n')[0]);
      const dropped = join(session.home.root, 'dropped.txt');
      writeFileSync(dropped, 'bytes from the desktop\n');
      const ended = await dragFilesOnto(session.xvfb.display, [dropped], win, composer.x, composer.y);
      expect(ended).toBe('done');
      await Promise.race([host.waitForReport('sent', 30_000), failed]);
      const post = session.hs
        .requestsTo('PUT', '/_matrix/client/v3/rooms/*/send/m.room.message/*')
        .map((r) => r.body as { body?: string; url?: string })
        .find((c) => c.body === 'dropped.txt');
      expect(post).toMatchObject({ msgtype: 'm.file', info: { mimetype: 'text/plain', size: 23 } });
      const upload = session.hs.requests.find((r) => r.method === 'POST' && r.path.endsWith('/upload'));
      // Through the host's HTTP client, not the web view's network stack.
      expect(upload?.headers['user-agent']).toMatch(/^Vexlorin\//);
      expect(session.hs.store.media.get(post!.url!.split('/').pop()!)?.data.toString()).toBe('bytes from the desktop\n');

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
      xdotool(session.xvfb.display, 'windowfocus', '--sync', win);
      xdotool(session.xvfb.display, 'key', 'ctrl+shift+m');
      const listed = await Promise.race([host.waitForReport<{ items: string[]; count: string }>('browser', 30_000), failed]);
      // Newest first: the dropped file, the PDF, then the three images.
      expect(listed).toEqual({
        items: [expect.any(String), ids.pdf, ids.wrongHash, ids.standard, ids.urlSafe],
        count: '5 items across 1 rooms',
      });
    } finally {
      await host.kill();
    }
  }, 270_000);
  test("pictures from a homeserver on a port of its own all load: avatars of spaces, senders, members and pinned messages, image messages and custom emoji; the page policy refuses none", async () => {
    const picHome = makeHome();
    const picBus = await startSessionBus(picHome, { keyring: true });
    session.hs.seed.user({ username: 'looker', password: 'Looker-pass-1!' });
    const dora = session.hs.seed.user({ username: 'dora' }).userId;
    const eve = session.hs.seed.user({ username: 'eve' }).userId;
    const png = (v: number) => session.hs.seed.media({ data: encodeImage('image/png', { width: 8, height: 8, data: Buffer.alloc(256, v) }), contentType: 'image/png', uploader: dora });
    const avatar = png(40);
    const roomAvatar = png(80);
    const spaceAvatar = png(120);
    const picture = png(160);
    const emoji = png(200);
    // The homeserver listens on a port of its own, not 443.
    expect(new URL(session.hs.url).port).not.toBe('');
    const room = session.hs.seed.room({
      creator: dora,
      name: 'Pictures',
      preset: 'public_chat',
      members: ['@looker:localhost', eve],
      initial_state: [{ type: 'm.room.avatar', state_key: '', content: { url: roomAvatar } }],
    });
    session.hs.seed.state(room, dora, 'm.room.member', { membership: 'join', displayname: 'Dora', avatar_url: avatar }, dora);
    session.hs.seed.space({
      creator: dora,
      name: 'Picture space',
      preset: 'public_chat',
      members: ['@looker:localhost'],
      children: [room],
      initial_state: [{ type: 'm.room.avatar', state_key: '', content: { url: spaceAvatar } }],
    });
    const ids = {
      image: session.hs.seed.event({ roomId: room, sender: dora, type: 'm.room.message', content: { msgtype: 'm.image', body: 'p.png', url: picture, info: { mimetype: 'image/png', w: 8, h: 8 } } }),
      emoji: session.hs.seed.event({
        roomId: room,
        sender: dora,
        type: 'm.room.message',
        content: { msgtype: 'm.text', body: ':pic:', format: 'org.matrix.custom.html', formatted_body: `<p>an emoji <img data-mx-emoticon src="${emoji}" alt=":pic:" height="32"></p>` },
      }),
    };
    session.hs.seed.state(room, dora, 'm.room.pinned_events', { pinned: [ids.image] });

    const host = launchHost({
      binary: 'vexlorin-test-host',
      display: session.xvfb.display,
      home: picHome,
      page: '/login',
      env: { ...picBus.env, SSL_CERT_FILE: session.hs.ca!.caCertPath },
      script: `(async () => {
        ${pageHelpers()}
        const refused = [];
        document.addEventListener('securitypolicyviolation', (e) => refused.push(e.violatedDirective + ' ' + e.blockedURI));
        try {
          ${signInSteps(session.hs.url, 'looker', 'Looker-pass-1!')}
          const loaded = (img) => img && img.complete && img.naturalWidth > 0 ? img.src.split(':')[0] : null;
          const seen = {};
          const look = async (kind, find) => { seen[kind] = await until(kind, () => loaded(find()), 30000).catch((e) => 'not loaded: ' + e); };
          await look('space avatar', () => document.querySelector('[data-space-icon] img'));
          document.querySelector('[data-space-icon] button, button[data-space-icon]')?.click();
          const entry = await until('the room in the channel list', () => document.querySelector('[data-channel-id="${room}"] button'));
          entry.click();
          await until('the timeline', () => document.querySelector('[data-timeline="${room}"] [data-event-id="${ids.emoji}"]'));
          await look('sender avatar', () => document.querySelector('[data-timeline="${room}"] [data-event-id="${ids.image}"] img[alt="Dora"], [data-timeline="${room}"] img[alt="Dora"]'));
          await look('image message', () => [...document.querySelectorAll('[data-timeline="${room}"] [data-event-id="${ids.image}"] img')].find((i) => i.alt !== 'Dora'));
          await look('custom emoji', () => document.querySelector('[data-timeline="${room}"] [data-event-id="${ids.emoji}"] img[data-mx-emoticon]'));
          (await until('the member list button', () => document.querySelector('button[title="Toggle member list"], button[aria-label="Toggle member list"]'))).click();
          await look('member list avatar', () => document.querySelector('[data-member-sidebar] img[alt="Dora"]'));
          (await until('the pinned messages button', () => document.querySelector('[data-header-button="pins"]'))).click();
          await look('pinned message avatar', () => document.querySelector('[data-popover="pins"] img[alt="Dora"]'));
          report('pictures', { seen, refused });
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 240_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const { seen, refused } = await Promise.race([host.waitForReport<{ seen: Record<string, string>; refused: string[] }>('pictures', 240_000), failed]);
      expect(seen).toEqual({
        'space avatar': 'blob',
        'sender avatar': 'blob',
        'image message': 'blob',
        'custom emoji': 'blob',
        'member list avatar': 'blob',
        'pinned message avatar': 'blob',
      });
      expect(refused).toEqual([]);
    } finally {
      await host.kill();
      await picBus.stop();
      picHome.remove();
    }
  }, 270_000);

  test('a file dragged into an encrypted room is read, encrypted and sent by the host; a peer decrypts it to the same bytes; an upload cancelled from the tray posts nothing', async () => {
    const hs = session.hs;
    hs.seed.user({ username: 'sealer', password: 'Sealer-pass-1!' });
    const bob = hs.seed.user({ username: 'bobpeer' });
    const carol = hs.seed.user({ username: 'carolpeer' }).userId;
    const room = hs.seed.room({
      creator: bob.userId,
      name: 'Sealed files',
      preset: 'public_chat',
      members: ['@sealer:localhost', carol],
      initial_state: [{ type: 'm.room.encryption', state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } }],
    });
    const peer = await Peer.start({ baseUrl: hs.url, caCert: hs.ca!.caCert, userId: bob.userId, accessToken: bob.accessToken, deviceId: bob.deviceId });
    // A home of its own: the shared one holds the first test's signed-in session.
    const sealHome = makeHome();
    const sealBus = await startSessionBus(sealHome, { keyring: true });
    const host = session.launch({
      home: sealHome,
      env: sealBus.env,
      page: '/login',
      script: `(async () => {
        ${pageHelpers(120_000)}
        // Encryption in the page would go through WebCrypto's AES-CTR.
        let pageCtr = 0;
        const encrypt = SubtleCrypto.prototype.encrypt;
        SubtleCrypto.prototype.encrypt = function (algorithm, ...rest) {
          if (algorithm && algorithm.name === 'AES-CTR') pageCtr++;
          return encrypt.call(this, algorithm, ...rest);
        };
        try {
          ${signInSteps(hs.url, 'sealer', 'Sealer-pass-1!')}
          (await until('the room', () => document.querySelector('[data-channel-id="${room}"] button'))).click();
          const zone = await until('the composer', () => document.querySelector('[data-drop-zone]'));
          const box = zone.getBoundingClientRect();
          const at = { x: box.left + box.width / 2, y: box.top + box.height / 2 };
          // Cancelled while on its way: nothing is posted, the tray is left as it was.
          report('composer', at);
          await until('the first file in the tray', () => document.querySelector('[data-pending-file="cancelled.bin"]'));
          document.querySelector('[data-send-uploads]').click();
          await new Promise((r) => setTimeout(r, 300));
          document.querySelector('[data-pending-file="cancelled.bin"] button[aria-label="Remove"]').click();
          await until('the tray to empty', () => !document.querySelector('[data-pending-file]'));
          report('cancelled', true);
          await until('the second file in the tray', () => document.querySelector('[data-pending-file="sealed.bin"]'));
          document.querySelector('[data-send-uploads]').click();
          await until('the tray to empty', () => {
            const error = document.querySelector('[data-upload-error]');
            if (error) throw new Error('upload failed: ' + error.textContent);
            return !document.querySelector('[data-pending-file]');
          });
          report('sent', { pageCtr });
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 110_000).then((e) => {
        throw new Error(`the page failed: ${JSON.stringify(e)}`);
      });
      const at = await Promise.race([host.waitForReport<{ x: number; y: number }>('composer', 60_000), failed]);
      const win = await waitFor(() => xdotool(session.xvfb.display, 'search', '--onlyvisible', '--pid', String(host.proc.pid)).split('\n')[0]);
      // Over a few of the host's pieces, ending inside one.
      const plain = randomBytes(3 * 1024 * 1024 + 5);
      const big = join(sealHome.root, 'cancelled.bin');
      writeFileSync(big, randomBytes(64 * 1024 * 1024));
      expect(await dragFilesOnto(session.xvfb.display, [big], win, at.x, at.y)).toBe('done');
      await Promise.race([host.waitForReport('cancelled', 60_000), failed]);
      const path = join(sealHome.root, 'sealed.bin');
      writeFileSync(path, plain);
      expect(await dragFilesOnto(session.xvfb.display, [path], win, at.x, at.y)).toBe('done');
      // The host encrypted, not the page.
      expect(await Promise.race([host.waitForReport('sent', 60_000), failed])).toEqual({ pageCtr: 0 });

      const event = await peer.waitForEvent(room, (e) => e.getContent().body === 'sealed.bin', 'the file message');
      const content = event.getContent() as { msgtype: string; file: Record<string, unknown> & { url: string; hashes: { sha256: string } }; info: { size: number } };
      expect(event.isEncrypted()).toBe(true);
      expect(content).toMatchObject({ msgtype: 'm.file', info: { size: plain.length } });
      expect(content.file).toMatchObject({ v: 'v2', key: { kty: 'oct', alg: 'A256CTR', ext: true, key_ops: ['encrypt', 'decrypt'] } });
      // 64 random bits and a zero block counter, unpadded.
      const iv = Buffer.from(content.file.iv as string, 'base64');
      expect(content.file.iv).toMatch(/^[A-Za-z0-9+/]{22}$/);
      expect([iv.length, iv.subarray(8).equals(Buffer.alloc(8)), iv.subarray(0, 8).equals(Buffer.alloc(8))]).toEqual([16, true, false]);
      const stored = hs.store.media.get(content.file.url.split('/').pop()!)!.data;
      expect(stored.length).toBe(plain.length);
      expect(stored.equals(plain)).toBe(false);
      expect(Buffer.from(await decryptAttachment(new Uint8Array(stored), content.file)).equals(plain)).toBe(true);
      // Sent by the host's HTTP client, once for the sent file and at most
      // once for the cancelled one; only the sent one was posted.
      const uploads = hs.requests.filter((r) => r.method === 'POST' && r.path === '/_matrix/media/v3/upload');
      expect(uploads.every((r) => /^Vexlorin\//.test(r.headers['user-agent'] ?? ''))).toBe(true);
      expect(uploads.length).toBeGreaterThanOrEqual(1);
      expect(uploads.length).toBeLessThanOrEqual(2);
      expect((await peer.timeline(room)).filter((e) => e.getContent().msgtype === 'm.file').map((e) => e.getContent().body)).toEqual(['sealed.bin']);
    } finally {
      await host.kill();
      await peer.stop();
      await sealBus.stop();
      sealHome.remove();
    }
  }, 150_000);
});
