// The conversation view in the desktop host (WebKitGTK): a peer's message
// arrives live in the open room, and while the user reads further up, new
// messages do not move the rows in view (the engine has no scroll anchoring
// of its own). The channel menu's "Copy Room ID" reaches the X clipboard.
// The composer's emoji picker shows its category tabs whole.
import { execFileSync } from 'node:child_process';
import { afterAll, describe, expect, test } from 'vitest';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';
import { findWindows, waitFor, xdotool } from '../../testing/host/host';
import { useHostSession } from '../../testing/host/use-host-session';
import { Peer } from '../../testing/peer/peer';

describe('conversation in the desktop host', () => {
  const session = useHostSession();
  let bob: Peer | undefined;

  afterAll(async () => {
    await bob?.stop();
  });

  test("a peer's message arrives live; scrolled up, arrivals leave the rows in view where they are; Copy Room ID reaches the X clipboard; the emoji picker's tabs show whole", async () => {
    session.hs.seed.user({ username: 'reader', password: 'Reader-pass-1!' });
    const b = session.hs.seed.user({ username: 'bob' });
    const carol = session.hs.seed.user({ username: 'carol' });
    bob = await Peer.start({ baseUrl: session.hs.url, caCert: session.hs.ca!.caCert, userId: b.userId, accessToken: b.accessToken, deviceId: b.deviceId, crypto: false, name: 'bob' });
    const room = session.hs.seed.room({ creator: b.userId, name: 'Host chat', preset: 'public_chat', members: ['@reader:localhost', carol.userId] });
    session.hs.seed.messages(room, b.userId, 230, 'history');
    // A custom emoji: the picker then has a tab more than its categories.
    session.hs.seed.event({
      roomId: room,
      sender: b.userId,
      type: 'im.ponies.room_emotes',
      stateKey: '',
      content: { images: { cat: { url: 'mxc://localhost/cat' } }, pack: { display_name: 'Cats' } },
    });
    await bob.waitForRoom(room);

    const host = session.launch({
      page: '/login',
      script: `(async () => {
        ${pageHelpers()}
        const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
        try {
          ${signInSteps(session.hs.url, 'reader', 'Reader-pass-1!')}
          const entry = await until('the room in the channel list', () => document.querySelector('[data-channel-id="${room}"] button'));
          entry.click();
          const pane = await until('the timeline', () => document.querySelector('[data-timeline="${room}"]'));
          const rows = () => pane.querySelectorAll('[data-event-id]');
          // Rows far from the view are not laid out, so their text is read from the tree.
          const text = () => pane.textContent;

          // Older history until the window is full.
          while (!pane.querySelector('[data-show-older]')) {
            pane.scrollTop = 0;
            await sleep(150);
            await until('older messages', () => !text().includes('Loading older messages...'));
          }
          pane.scrollTop = pane.scrollHeight;
          await sleep(300);
          report('opened', { rows: rows().length });

          await until('the live message', () => text().includes('live from bob'));
          await sleep(800);
          report('arrived', { rows: rows().length, last: rows()[rows().length - 1].innerText, fromBottom: pane.scrollHeight - pane.scrollTop - pane.clientHeight });

          pane.scrollTop = pane.scrollHeight / 2;
          await sleep(300);
          const top = pane.getBoundingClientRect().top;
          const anchor = [...rows()].find((r) => r.getBoundingClientRect().bottom > top + 1);
          const before = anchor.getBoundingClientRect().top - top;
          report('scrolled', { id: anchor.dataset.eventId });

          await until('the messages sent while reading', () => text().includes('second while reading'));
          await sleep(500);
          report('kept', {
            rows: rows().length,
            moved: Math.abs(anchor.getBoundingClientRect().top - top - before),
            attached: anchor.isConnected,
            jumpButton: !!document.querySelector('[data-jump-to-bottom]'),
          });

          // The channel menu's "Copy Room ID", pressed for real by the test.
          const centre = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
          report('rowAt', centre(entry));
          const menu = await until('the channel menu', () => document.querySelector('[data-floating-menu="channel"]'));
          const copy = [...menu.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Copy Room ID');
          report('copyAt', centre(copy));
          await until('the menu to close', () => !document.querySelector('[data-floating-menu="channel"]'));
          report('copied', true);

          // The composer's emoji picker: every category tab whole, none hidden under a scrollbar.
          document.querySelector('[data-emoji-button]').click();
          const tabs = await until('the picker tabs', () => document.querySelector('[data-emoji-picker] [data-emoji-tabs]'));
          await sleep(300);
          const bottom = tabs.getBoundingClientRect().bottom;
          report('picker', {
            tabs: tabs.children.length,
            shortest: Math.min(...[...tabs.children].map((t) => t.getBoundingClientRect().height)),
            cut: [...tabs.children].filter((t) => t.getBoundingClientRect().bottom > bottom + 0.5).length,
            overflow: tabs.scrollHeight - tabs.clientHeight,
          });
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 120_000).then((e) => {
        throw new Error(`page script failed: ${JSON.stringify(e)}`);
      });
      const step = <T,>(tag: string) => Promise.race([host.waitForReport<T>(tag, 90_000), failed]);

      expect(await step<{ rows: number }>('opened')).toEqual({ rows: 200 });
      await bob.sendText(room, 'live from bob');
      const arrived = await step<{ rows: number; last: string; fromBottom: number }>('arrived');
      expect(arrived.rows).toBe(200);
      expect(arrived.last).toContain('live from bob');
      expect(arrived.fromBottom).toBeLessThan(100);

      await step('scrolled');
      await bob.sendText(room, 'first while reading');
      await bob.sendText(room, 'second while reading');
      const kept = await step<{ rows: number; moved: number; attached: boolean; jumpButton: boolean }>('kept');
      expect(kept).toMatchObject({ rows: 200, attached: true, jumpButton: true });
      expect(kept.moved).toBeLessThan(1.5);

      // "Copy Room ID" in the real window puts the id on the X clipboard.
      const win = await waitFor(() => findWindows(session.xvfb.display, 'Vexlorin')[0]);
      const press = (at: { x: number; y: number }, button: string) => {
        xdotool(session.xvfb.display, 'mousemove', '--window', win, String(Math.round(at.x)), String(Math.round(at.y)));
        xdotool(session.xvfb.display, 'click', button);
      };
      press(await step<{ x: number; y: number }>('rowAt'), '3');
      press(await step<{ x: number; y: number }>('copyAt'), '1');
      await step('copied');
      const clipboard = () => {
        try {
          return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { env: { ...process.env, DISPLAY: session.xvfb.display }, timeout: 5_000 }).toString();
        } catch {
          return '';
        }
      };
      expect(await waitFor(() => (clipboard() === room ? room : null), 10_000)).toBe(room);

      const picker = await step<{ tabs: number; shortest: number; cut: number; overflow: number }>('picker');
      expect(picker).toMatchObject({ tabs: 11, cut: 0, overflow: 0 });
      expect(picker.shortest).toBeGreaterThanOrEqual(24);
    } finally {
      await host.kill();
    }
  }, 180_000);
});
