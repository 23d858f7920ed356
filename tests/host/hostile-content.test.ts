// Hostile message content in the desktop host (WebKitGTK, whose JavaScriptCore
// has stack enough to read Markdown thousands of levels deep, and slowly): a
// peer posts bodies made to freeze the Markdown reader and markup that tries
// to run script or fetch from a loopback server while the room is open. The
// page's longest task while they arrive and are drawn stays short, every row
// shows, nothing runs and nothing is fetched.
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';
import { useHostSession } from '../../testing/host/use-host-session';
import { Peer } from '../../testing/peer/peer';

const HTML = 'org.matrix.custom.html';

describe('hostile message content in the desktop host', () => {
  const session = useHostSession();
  let mallory: Peer | undefined;
  let beacon: Server;
  const hits: string[] = [];

  beforeAll(async () => {
    beacon = createServer((req, res) => {
      hits.push(req.url ?? '');
      res.end();
    });
    await new Promise<void>((resolve) => beacon.listen(0, '127.0.0.1', resolve));
  });
  afterAll(async () => {
    await mallory?.stop();
    await new Promise((resolve) => beacon?.close(resolve));
  });

  test('list markers by the thousand and other costly bodies draw without a long task; script and beacons do nothing', async () => {
    const beaconUrl = `http://127.0.0.1:${(beacon.address() as AddressInfo).port}`;
    session.hs.seed.user({ username: 'reader', password: 'Reader-pass-1!' });
    const m = session.hs.seed.user({ username: 'mallory' });
    // A third member: a room of two shows among the direct messages.
    const carol = session.hs.seed.user({ username: 'carol' });
    mallory = await Peer.start({ baseUrl: session.hs.url, caCert: session.hs.ca!.caCert, userId: m.userId, accessToken: m.accessToken, deviceId: m.deviceId, crypto: false, name: 'mallory' });
    const room = session.hs.seed.room({ creator: m.userId, name: 'Hostile', preset: 'public_chat', members: ['@reader:localhost', carol.userId] });
    await mallory.waitForRoom(room);

    const host = session.launch({
      page: '/login',
      script: `(async () => {
        ${pageHelpers()}
        let pane;
        try {
          ${signInSteps(session.hs.url, 'reader', 'Reader-pass-1!')}
          const entry = await until('the room in the channel list', () => document.querySelector('[data-channel-id="${room}"] button'));
          entry.click();
          pane = await until('the timeline', () => document.querySelector('[data-timeline="${room}"]'));
          // The longest gap between timer ticks: the longest task on the page's thread.
          let longest = 0;
          let last = performance.now();
          let measuring = true;
          const tick = () => {
            const now = performance.now();
            longest = Math.max(longest, now - last);
            last = now;
            if (measuring) setTimeout(tick, 0);
          };
          await new Promise((r) => setTimeout(r, 1000));
          longest = 0;
          last = performance.now();
          tick();
          report('ready', true);
          // More than ten messages between two syncs come after a gap (the
          // server's default timeline limit, as on real servers), and the
          // first of them only once the user scrolls up: so does this script
          // while it waits.
          const shown = () => pane.querySelectorAll('[data-event-id] [data-body]').length;
          await until('every message', () => {
            if (shown() >= 11) return true;
            pane.scrollTop = 0;
            return false;
          }, 120000);
          await new Promise((r) => setTimeout(r, 1500));
          measuring = false;
          const bodies = [...pane.querySelectorAll('[data-event-id] [data-body]')].map((b) => b.textContent.length);
          report('drawn', { longest, bodies, rowErrors: pane.querySelectorAll('[data-row-error]').length, pwned: window.__pwned ?? null, javascriptLinks: [...pane.querySelectorAll('a[href^="javascript:" i]')].length });
        } catch (e) {
          report('failed', String(e) + ' ' + JSON.stringify({ paneShown: pane?.isConnected, rows: [...document.querySelectorAll('[data-event-id]')].map((r) => r.textContent.slice(0, 40)) }));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 240_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const step = <T,>(tag: string, ms = 120_000) => Promise.race([host.waitForReport<T>(tag, ms), failed]);
      await step('ready');

      // Before the reader's limits one body of list markers took JavaScriptCore
      // seconds to read, every time the row was drawn.
      const contents: Record<string, unknown>[] = [
        { msgtype: 'm.text', body: '- '.repeat(1_900) + 'x' },
        { msgtype: 'm.text', body: '- '.repeat(2_500) + 'x' },
        { msgtype: 'm.text', body: '> * 1. '.repeat(500) + 'x' },
        { msgtype: 'm.text', body: ('- '.repeat(16) + 'x\n').repeat(110) },
        { msgtype: 'm.text', body: '_'.repeat(3_999) },
        { msgtype: 'm.text', body: '*a **'.repeat(800) },
        { msgtype: 'm.text', body: '['.repeat(4_000) },
        { msgtype: 'm.text', body: 'x', format: HTML, formatted_body: `<img src="${beaconUrl}/img" onerror="window.__pwned=1"><a href="javascript:window.__pwned=2">a</a>` },
        { msgtype: 'm.text', body: `![b](${beaconUrl}/md) <img src=x onerror="window.__pwned=3">` },
        { msgtype: 'm.text', body: 'x', format: 'org.example.markup', formatted_body: `<img src="${beaconUrl}/other" onerror="window.__pwned=4">` },
        { msgtype: 'm.text', body: 'the last word' },
      ];
      for (const content of contents) await mallory.client.sendEvent(room, 'm.room.message' as never, content as never);

      const drawn = await step<{ longest: number; bodies: number[]; rowErrors: number; pwned: unknown; javascriptLinks: number }>('drawn', 180_000);
      console.log(`longest task while the hostile messages arrived and were drawn: ${drawn.longest.toFixed(0)} ms`);
      expect(drawn.bodies).toHaveLength(contents.length);
      expect(drawn.rowErrors).toBe(0);
      expect(drawn.pwned).toBeNull();
      expect(drawn.javascriptLinks).toBe(0);
      expect(hits).toEqual([]);
      // The reader gives up within its budget; the rest is the drawing of the
      // rows and the sync that brought them. Before the limits this was tens of
      // seconds. On a loaded machine of two cores, with the host built with
      // sanitizers, eleven plain messages alone gave a longest task of up to
      // 0.75 s, so the bound leaves room for that and still catches a freeze.
      expect(drawn.longest).toBeLessThan(3_000);
    } finally {
      await host.kill();
    }
  }, 300_000);
});
