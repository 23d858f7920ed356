// Files dropped from the desktop onto the composer of the desktop program:
// what the tray takes without reading, what is refused and said, which
// descriptors the host holds for them, a drop of more files than the
// program may open, a file changed on disk before it is sent, and a reload
// of the page.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readlinkSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';
import { hostProcess, waitFor, xdotool, type RunningHost } from '../../testing/host/host';
import { dragFilesOnto } from '../../testing/host/drag';
import { homeWithBus, type HomeWithBus } from '../../testing/host/secret-service';
import { useHostSession } from '../../testing/host/use-host-session';
import type { StartedHomeserver } from '../../testing/homeserver/index';

const MiB = 1024 * 1024;

// The files under `dir` that process `pid` holds open.
function heldUnder(pid: number, dir: string): string[] {
  const held: string[] = [];
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const target = readlinkSync(`/proc/${pid}/fd/${fd}`);
      if (target.startsWith(dir + '/')) held.push(target.slice(dir.length + 1));
    } catch {
      // closed meanwhile
    }
  }
  return held.sort();
}

type Point = { x: number; y: number };

// A user to sign in as, and a public room that `creator` made with that user
// and `others` in it.
function seedRoom(hs: StartedHomeserver, opts: { user: string; password: string; creator: string; name: string; others?: string[] }) {
  const { userId } = hs.seed.user({ username: opts.user, password: opts.password });
  const creator = hs.seed.user({ username: opts.creator }).userId;
  const others = (opts.others ?? []).map((username) => hs.seed.user({ username }).userId);
  const room = hs.seed.room({ creator, name: opts.name, preset: 'public_chat', members: [userId, ...others] });
  return { room, signIn: signInSteps(hs.url, opts.user, opts.password) };
}

// A page script: `setup`, then `steps` in a `try` that reports 'failed' with
// what went wrong. At hand: `report` and `until` (120 s); `tray()`, the names
// in the tray; `composer(tag)`, which opens `room` and reports the middle of
// its composer as `tag`; and with `dataDir`, `mark(name)`, which waits until
// the test has written the file `name` into that data directory.
function dropPage({ room, dataDir, setup = '', steps }: { room: string; dataDir?: string; setup?: string; steps: string }): string {
  const mark = dataDir
    ? `
        const mark = async (name) => {
          const path = ${JSON.stringify(dataDir)} + '/' + name;
          const end = Date.now() + 120000;
          while (!(await window.__HOST_BRIDGE__.invoke('plugin:fs|exists', { path }))) {
            if (Date.now() > end) throw new Error('timed out waiting for the test past ' + name);
            await new Promise((r) => setTimeout(r, 100));
          }
        };`
    : '';
  return `(async () => {
        ${pageHelpers(120_000)}
        ${mark}
        const tray = () => [...document.querySelectorAll('[data-pending-file]')].map((e) => e.getAttribute('data-pending-file'));
        const composer = async (tag) => {
          (await until('the room', () => document.querySelector('[data-channel-id="${room}"] button'))).click();
          const zone = await until('the composer', () => document.querySelector('[data-drop-zone]'));
          const box = zone.getBoundingClientRect();
          report(tag, { x: box.left + box.width / 2, y: box.top + box.height / 2 });
        };
        ${setup}
        try {
          ${steps}
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`;
}

// The host running a page script whose composer is open, as a test sees it.
interface DropTarget {
  host: RunningHost;
  // The host's own process.
  pid: number;
  // The page's report `tag`; the page's failure ends the wait at once.
  report<T = unknown>(tag: string, ms: number): Promise<T>;
  // Drags `files` from the desktop onto `where`: unless given, the middle of
  // the composer as the page reported it under 'composer'.
  drop(files: string[], where?: Point): Promise<void>;
}

describe('files dropped onto the desktop program', () => {
  const session = useHostSession();

  // Launches the host on `script` (in `own`'s home, else the file's), waits
  // for the composer and the window, runs `body`, and ends the host and
  // removes `own` however it went. A test after the first signs in in a home
  // of its own: the file's home holds the first test's signed-in session.
  async function onComposer(script: string, own: HomeWithBus | undefined, body: (target: DropTarget) => Promise<void>): Promise<void> {
    const host = session.launch({ ...(own && { home: own.home, env: own.bus.env }), page: '/login', script });
    try {
      const failed = host.waitForReport('failed', 290_000).then((e) => {
        throw new Error(`the page failed: ${JSON.stringify(e)}`);
      });
      const report = <T,>(tag: string, ms: number) => Promise.race([host.waitForReport<T>(tag, ms), failed]);
      const at = await report<Point>('composer', 90_000);
      const pid = hostProcess(host.proc.pid!);
      const win = await waitFor(() => xdotool(session.xvfb.display, 'search', '--onlyvisible', '--pid', String(host.proc.pid)).split('\n')[0]);
      const drop = async (files: string[], where = at) => {
        expect(await dragFilesOnto(session.xvfb.display, files, win, where.x, where.y)).toBe('done');
      };
      await body({ host, pid, report, drop });
    } finally {
      await host.kill();
      await own?.remove();
    }
  }

  test('the tray takes a large file without reading it and refuses one over the limit at once; no descriptor of a sent or removed file, or of one dropped beside the composer, stays; a drop of more files than the program may open leaves it running and says what was taken', async () => {
    const hs = session.hs;
    const { room, signIn } = seedRoom(hs, { user: 'dropper', password: 'Dropper-pass-1!', creator: 'dropbob', name: 'Drops', others: ['dropcarol'] });
    const desk = join(session.home.root, 'desk');
    const many = join(desk, 'many');
    mkdirSync(many, { recursive: true });
    // Sparse: their size costs no disk.
    const huge = join(desk, 'huge.bin');
    writeFileSync(huge, '');
    truncateSync(huge, 100 * MiB + 1);
    const large = join(desk, 'large.bin');
    writeFileSync(large, '');
    truncateSync(large, 60 * MiB);
    const note = join(desk, 'note.txt');
    writeFileSync(note, 'a note from the desktop\n');
    const gone = join(many, 'gone.txt');
    symlinkSync(join(desk, 'nowhere'), gone);
    const manyFiles = [gone];
    for (let i = 0; i < 1100; i++) {
      const path = join(many, `f${String(i).padStart(4, '0')}.txt`);
      writeFileSync(path, `file ${i}\n`);
      manyFiles.push(path);
    }

    const script = dropPage({
      room,
      setup: `
        // Alerts show in the program's own dialog, never in the engine's.
        const engine = [];
        window.alert = (text) => engine.push('the engine: ' + String(text));
        const alertShown = () => engine.length || document.querySelector('[data-alert-text]');
        // Reads every alert shown, pressing OK on each.
        const readAlerts = async () => {
          const read = engine.splice(0);
          for (let text; (text = document.querySelector('[data-alert-text]')); ) {
            read.push(text.textContent);
            document.querySelector('[data-alert-ok]').click();
            await until('the alert read', () => document.querySelector('[data-alert-text]') !== text);
          }
          return read;
        };
        // Every read of a dropped file's bytes by the page.
        const reads = [];
        const pageFetch = window.fetch;
        window.fetch = function (input, init) {
          const url = String(input && input.url ? input.url : input);
          if (url.includes('/__dropped/')) reads.push(url);
          return pageFetch.call(this, input, init);
        };
        const seen = async () => ({ alerts: await readAlerts(), tray: tray(), reads: reads.splice(0).length });`,
      steps: `
          ${signIn}
          await composer('composer');

          await until('the huge file refused or taken', () => alertShown() || tray().length);
          report('huge', await seen());

          await until('the large file in the tray', () => tray().length);
          await new Promise((r) => setTimeout(r, 500));
          report('large', await seen());
          document.querySelector('[data-pending-file="large.bin"] button[aria-label="Remove"]').click();
          await until('the tray to empty', () => !tray().length);
          report('removed', true);

          await until('the note in the tray', () => tray().includes('note.txt'));
          document.querySelector('[data-send-uploads]').click();
          await until('the note sent', () => {
            const error = document.querySelector('[data-upload-error]');
            if (error) throw new Error('upload failed: ' + error.textContent);
            return !tray().length;
          });
          report('sent', await seen());

          await until('the many files taken', () => alertShown() || tray().length);
          await new Promise((r) => setTimeout(r, 500));
          report('many', { ...(await seen()), tray: tray().length });
          // The program goes on: a message goes out after the drop.
          const input = document.querySelector('[data-composer] textarea');
          const setValue = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
          setValue.call(input, 'still here');
          input.dispatchEvent(new Event('input', { bubbles: true }));
          input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
          report('typed', true);`,
    });
    await onComposer(script, undefined, async ({ host, pid, report, drop }) => {
      // The usual soft limit of open files.
      execFileSync('prlimit', [`--pid=${pid}`, '--nofile=1024:1024']);

      // Dropped beside the composer, on the channel list: let go of at once.
      await drop([note], { x: 150, y: 300 });
      await waitFor(() => !heldUnder(pid, desk).includes('note.txt'), 10_000);

      await drop([huge]);
      expect(await report('huge', 30_000)).toEqual({
        alerts: ['Maximum file size exceeded. Max 100 MB: huge.bin'],
        tray: [],
        reads: 0,
      });
      await waitFor(() => !heldUnder(pid, desk).includes('huge.bin'), 10_000);

      await drop([large]);
      expect(await report('large', 30_000)).toEqual({ alerts: [], tray: ['large.bin'], reads: 0 });
      await report('removed', 30_000);
      await waitFor(() => !heldUnder(pid, desk).includes('large.bin'), 10_000);

      await drop([note]);
      expect(await report('sent', 60_000)).toEqual({ alerts: [], tray: [], reads: 0 });
      const post = hs
        .requestsTo('PUT', '/_matrix/client/v3/rooms/*/send/m.room.message/*')
        .map((r) => r.body as { body?: string; url?: string })
        .find((c) => c.body === 'note.txt');
      expect(hs.store.media.get(post!.url!.split('/').pop()!)?.data.toString()).toBe('a note from the desktop\n');
      await waitFor(() => !heldUnder(pid, desk).includes('note.txt'), 10_000);

      await drop(manyFiles);
      const taken = await report<{ alerts: string[]; tray: number; reads: number }>('many', 60_000);
      expect(taken).toEqual({
        alerts: ['Only 200 of 1101 dropped files were added. Send these, then drop the rest.\nThese could not be opened as files: gone.txt'],
        tray: 200,
        reads: 0,
      });
      await report('typed', 30_000);
      await waitFor(
        () => hs.requestsTo('PUT', '/_matrix/client/v3/rooms/*/send/m.room.message/*').some((r) => (r.body as { body?: string }).body === 'still here'),
        30_000,
      );
      expect(host.proc.exitCode).toBeNull();
      expect(heldUnder(pid, many).length).toBeLessThanOrEqual(200);
    });
  }, 300_000);

  // The sizes the tray and the upload limit went by are the drop's: a file
  // that is no longer that long when it is sent is not sent at all.
  test('a dropped file emptied, grown past the upload limit or shortened before Send is not posted, and the tray says the file changed', async () => {
    const hs = session.hs;
    const { room, signIn } = seedRoom(hs, { user: 'changer', password: 'Changer-pass-1!', creator: 'changebob', name: 'Changed files' });
    const cases = [
      { name: 'emptied.bin', dropped: 4 * MiB, sent: 0 },
      { name: 'grown.bin', dropped: 1 * MiB, sent: 121 * MiB },
      { name: 'shortened.bin', dropped: 4 * MiB, sent: 1 * MiB },
    ];
    const own = await homeWithBus();
    const desk = join(own.home.root, 'desk');
    mkdirSync(desk, { recursive: true });
    const since = hs.requests.at(-1)?.seq ?? 0;
    const script = dropPage({
      room,
      dataDir: own.home.dataDir,
      steps: `
          ${signIn}
          await composer('composer');
          for (const name of ${JSON.stringify(cases.map((c) => c.name))}) {
            await until(name + ' in the tray', () => tray().includes(name));
            report('in tray ' + name, true);
            // Changed on disk by the test meanwhile.
            await mark(name);
            document.querySelector('[data-send-uploads]').click();
            await until(name + ' tried', () => document.querySelector('[data-upload-error]') || !tray().length, 90_000);
            report('tried ' + name, { error: document.querySelector('[data-upload-error]')?.textContent ?? null, tray: tray() });
            document.querySelector('[data-pending-file="' + name + '"] button[aria-label="Remove"]')?.click();
            await until('the tray to empty', () => !tray().length);
          }`,
    });
    await onComposer(script, own, async ({ report, drop }) => {
      const tried: Record<string, unknown> = {};
      for (const c of cases) {
        const path = join(desk, c.name);
        // Sparse: their size costs no disk.
        writeFileSync(path, '');
        truncateSync(path, c.dropped);
        await drop([path]);
        await report(`in tray ${c.name}`, 30_000);
        truncateSync(path, c.sent);
        writeFileSync(join(own.home.dataDir, c.name), '');
        tried[c.name] = await report(`tried ${c.name}`, 120_000);
      }
      // The failure line below the tray names the file, then the reason.
      const changed = (name: string) => `${name}: The file changed while it was being sent, so it was not sent.`;
      expect(tried).toEqual(Object.fromEntries(cases.map((c) => [c.name, { error: changed(c.name), tray: [c.name] }])));
      // Nothing of them went to the server, and nothing was posted.
      const later = (requests: { seq: number }[]) => requests.filter((r) => r.seq > since);
      expect(later(hs.requestsTo('POST', '/_matrix/media/v3/upload'))).toEqual([]);
      expect(later(hs.requestsTo('PUT', '/_matrix/client/v3/rooms/*/send/m.room.message/*'))).toEqual([]);
    });
  }, 300_000);

  // The files a page kept in its tray are the page's: a reload lets go of
  // them all, so they neither stay open nor take the room of later drops.
  test('after a reload of the page a drop is taken again, and no file the page before it kept stays open', async () => {
    const hs = session.hs;
    const { room, signIn } = seedRoom(hs, { user: 'reloader', password: 'Reloader-pass-1!', creator: 'reloadbob', name: 'Reloads' });
    const own = await homeWithBus();
    const desk = join(own.home.root, 'desk');
    const kept = join(desk, 'kept');
    mkdirSync(kept, { recursive: true });
    // As many as the host holds at once.
    const keptFiles: string[] = [];
    for (let i = 0; i < 200; i++) {
      const path = join(kept, `k${String(i).padStart(3, '0')}.txt`);
      writeFileSync(path, `kept ${i}\n`);
      keptFiles.push(path);
    }
    const after = join(desk, 'after.txt');
    writeFileSync(after, 'dropped after the reload\n');
    const script = dropPage({
      room,
      dataDir: own.home.dataDir,
      setup: `
        const alerts = [];
        window.alert = (text) => alerts.push(String(text));`,
      steps: `
          if (!sessionStorage.getItem('reloaded')) {
            ${signIn}
            await composer('composer');
            await until('the files in the tray', () => tray().length === 200 || alerts.length);
            report('kept', { tray: tray().length, alerts });
            await mark('reload');
            sessionStorage.setItem('reloaded', '1');
            location.reload();
            return;
          }
          await composer('composer again');
          await until('the new file taken or refused', () => tray().length || alerts.length);
          await new Promise((r) => setTimeout(r, 500));
          report('after', { tray: tray(), alerts });`,
    });
    await onComposer(script, own, async ({ pid, report, drop }) => {
      await drop(keptFiles);
      expect(await report('kept', 60_000)).toEqual({ tray: 200, alerts: [] });
      expect(heldUnder(pid, kept).length).toBe(200);

      writeFileSync(join(own.home.dataDir, 'reload'), '');
      const again = await report<Point>('composer again', 90_000);
      const heldAfterReload = heldUnder(pid, desk);
      await drop([after], again);
      const taken = await report('after', 60_000);
      expect({ heldAfterReload: heldAfterReload.length, taken, held: heldUnder(pid, desk) }).toEqual({
        heldAfterReload: 0,
        taken: { tray: ['after.txt'], alerts: [] },
        held: ['after.txt'],
      });
    });
  }, 300_000);
});
