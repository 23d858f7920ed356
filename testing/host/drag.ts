import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { buildDir, findWindows, waitFor, xdotool } from './host';

const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

/**
 * Drags `files` from a desktop drag source (a small GTK program offering them
 * as a text/uri-list, as a file manager does) onto window `target` at (x, y)
 * of that window, with the pointer driven through the X server: press on the
 * source, move with the button held, release over the target. Resolves with
 * the source's word on how the drag ended ("done", or "failed N").
 */
export async function dragFilesOnto(display: string, files: string[], target: string, x: number, y: number): Promise<string> {
  const proc = spawn(join(buildDir, 'vexlorin-drag-source'), files, { env: { ...process.env, DISPLAY: display }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  proc.stdout!.on('data', (c: Buffer) => (out += c.toString()));
  proc.stderr!.on('data', (c: Buffer) => (out += c.toString()));
  try {
    await waitFor(() => out.includes('READY'), 10_000);
    const source = await waitFor(() => findWindows(display, 'Drag source')[0], 10_000);
    // Beside the target, not over it (there is no window manager to place it).
    const [tx, ty, tw] = xdotool(display, 'getwindowgeometry', '--shell', target)
      .split('\n')
      .filter((l) => /^(X|Y|WIDTH)=/.test(l))
      .map((l) => Number(l.split('=')[1]));
    xdotool(display, 'windowmove', '--sync', source, String(tx + tw + 10), String(ty));
    xdotool(display, 'mousemove', '--window', source, '60', '60');
    xdotool(display, 'mousedown', '1');
    await pause(200);
    // Past the drag threshold while still on the source, so the drag starts.
    for (let i = 0; i < 4; i++) {
      xdotool(display, 'mousemove_relative', '--', '-6', '0');
      await pause(50);
    }
    xdotool(display, 'mousemove', '--window', target, String(Math.round(x) - 20), String(Math.round(y)));
    await pause(200);
    for (let i = 0; i < 4; i++) {
      xdotool(display, 'mousemove_relative', '--', '5', '0');
      await pause(100);
    }
    xdotool(display, 'mouseup', '1');
    const ended = await waitFor(() => out.match(/DRAG-END (.*)/)?.[1], 10_000).catch(() => `no end (${out.trim()})`);
    return ended;
  } finally {
    proc.kill('SIGTERM');
  }
}
