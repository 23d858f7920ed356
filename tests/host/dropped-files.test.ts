// Files dropped from the desktop onto the composer of the desktop program:
// what the tray takes without reading, what is refused and said, which
// descriptors the host holds for them, and a drop of more files than the
// program may open.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readlinkSync, symlinkSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { pageHelpers, signInSteps } from '../../testing/host/page-script';
import { hostProcess, waitFor, xdotool } from '../../testing/host/host';
import { dragFilesOnto } from '../../testing/host/drag';
import { useHostSession } from '../../testing/host/use-host-session';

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

describe('files dropped onto the desktop program', () => {
  const session = useHostSession();

  test('the tray takes a large file without reading it and refuses one over the limit at once; no descriptor of a sent or removed file, or of one dropped beside the composer, stays; a drop of more files than the program may open leaves it running and says what was taken', async () => {
    const hs = session.hs;
    hs.seed.user({ username: 'dropper', password: 'Dropper-pass-1!' });
    const bob = hs.seed.user({ username: 'dropbob' }).userId;
    const carol = hs.seed.user({ username: 'dropcarol' }).userId;
    const room = hs.seed.room({ creator: bob, name: 'Drops', preset: 'public_chat', members: ['@dropper:localhost', carol] });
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

    const host = session.launch({
      page: '/login',
      script: `(async () => {
        ${pageHelpers(120_000)}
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
        const tray = () => [...document.querySelectorAll('[data-pending-file]')].map((e) => e.getAttribute('data-pending-file'));
        const seen = async () => ({ alerts: await readAlerts(), tray: tray(), reads: reads.splice(0).length });
        try {
          ${signInSteps(hs.url, 'dropper', 'Dropper-pass-1!')}
          (await until('the room', () => document.querySelector('[data-channel-id="${room}"] button'))).click();
          const zone = await until('the composer', () => document.querySelector('[data-drop-zone]'));
          const box = zone.getBoundingClientRect();
          report('composer', { x: box.left + box.width / 2, y: box.top + box.height / 2 });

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
          report('typed', true);
        } catch (e) {
          report('failed', String(e) + ' ' + document.body.innerText.slice(0, 300));
        }
      })();`,
    });
    try {
      const failed = host.waitForReport('failed', 290_000).then((e) => {
        throw new Error(`the page failed: ${JSON.stringify(e)}`);
      });
      const at = await Promise.race([host.waitForReport<{ x: number; y: number }>('composer', 90_000), failed]);
      const pid = hostProcess(host.proc.pid!);
      // The usual soft limit of open files.
      execFileSync('prlimit', [`--pid=${pid}`, '--nofile=1024:1024']);
      const win = await waitFor(() => xdotool(session.xvfb.display, 'search', '--onlyvisible', '--pid', String(host.proc.pid)).split('\n')[0]);
      const drop = async (files: string[]) => expect(await dragFilesOnto(session.xvfb.display, files, win, at.x, at.y)).toBe('done');

      // Dropped beside the composer, on the channel list: let go of at once.
      expect(await dragFilesOnto(session.xvfb.display, [note], win, 150, 300)).toBe('done');
      await waitFor(() => !heldUnder(pid, desk).includes('note.txt'), 10_000);

      await drop([huge]);
      expect(await Promise.race([host.waitForReport('huge', 30_000), failed])).toEqual({
        alerts: ['Maximum file size exceeded. Max 100 MB: huge.bin'],
        tray: [],
        reads: 0,
      });
      await waitFor(() => !heldUnder(pid, desk).includes('huge.bin'), 10_000);

      await drop([large]);
      expect(await Promise.race([host.waitForReport('large', 30_000), failed])).toEqual({ alerts: [], tray: ['large.bin'], reads: 0 });
      await Promise.race([host.waitForReport('removed', 30_000), failed]);
      await waitFor(() => !heldUnder(pid, desk).includes('large.bin'), 10_000);

      await drop([note]);
      expect(await Promise.race([host.waitForReport('sent', 60_000), failed])).toEqual({ alerts: [], tray: [], reads: 0 });
      const post = hs
        .requestsTo('PUT', '/_matrix/client/v3/rooms/*/send/m.room.message/*')
        .map((r) => r.body as { body?: string; url?: string })
        .find((c) => c.body === 'note.txt');
      expect(hs.store.media.get(post!.url!.split('/').pop()!)?.data.toString()).toBe('a note from the desktop\n');
      await waitFor(() => !heldUnder(pid, desk).includes('note.txt'), 10_000);

      await drop(manyFiles);
      const taken = await Promise.race([host.waitForReport<{ alerts: string[]; tray: number; reads: number }>('many', 60_000), failed]);
      expect(taken).toEqual({
        alerts: ['Only 200 of 1101 dropped files were added. Send these, then drop the rest.\nThese could not be opened as files: gone.txt'],
        tray: 200,
        reads: 0,
      });
      await Promise.race([host.waitForReport('typed', 30_000), failed]);
      await waitFor(
        () => hs.requestsTo('PUT', '/_matrix/client/v3/rooms/*/send/m.room.message/*').some((r) => (r.body as { body?: string }).body === 'still here'),
        30_000,
      );
      expect(host.proc.exitCode).toBeNull();
      expect(heldUnder(pid, many).length).toBeLessThanOrEqual(200);
    } finally {
      await host.kill();
    }
  }, 300_000);
});
