import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { expect, test } from 'vitest';
import { useDisplayAndHome } from '../../testing/host/display-and-home';
import { findWindows, launchHost, makeHome, waitFor, xdotool, type HostHome } from '../../testing/host/host';
import type { Xvfb } from '../../testing/host/xvfb';

// The page asks for permissions the way a site does: notifications and
// pointer lock need a user gesture, so they run on a real click in the
// window; sound plays without any gesture.
const script = String.raw`(() => {
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const withTimeout = (promise, ms) => Promise.race([promise, new Promise((r) => setTimeout(() => r('timeout'), ms))]);

  // Half a second of a quiet tone, as a 16-bit mono WAV.
  const rate = 8000, count = 4000;
  const buffer = new ArrayBuffer(44 + count * 2);
  const view = new DataView(buffer);
  const ascii = (at, text) => { for (let i = 0; i < text.length; i++) view.setUint8(at + i, text.charCodeAt(i)); };
  ascii(0, 'RIFF'); view.setUint32(4, 36 + count * 2, true); ascii(8, 'WAVE'); ascii(12, 'fmt ');
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, rate, true); view.setUint32(28, rate * 2, true); view.setUint16(32, 2, true);
  view.setUint16(34, 16, true); ascii(36, 'data'); view.setUint32(40, count * 2, true);
  for (let i = 0; i < count; i++) view.setInt16(44 + i * 2, Math.round(1000 * Math.sin(i / 10)), true);
  const audio = new Audio(URL.createObjectURL(new Blob([buffer], { type: 'audio/wav' })));
  withTimeout(audio.play().then(() => 'playing', (e) => 'refused: ' + e.name), 10000).then((outcome) =>
    report('autoplay', { outcome, muted: audio.muted, paused: audio.paused }));

  document.body.style.minHeight = '100vh';
  document.addEventListener('click', async () => {
    const notification = await withTimeout(Notification.requestPermission(), 10000);
    const pointerLock = await withTimeout(new Promise((resolve) => {
      document.addEventListener('pointerlockchange', () => resolve(document.pointerLockElement ? 'locked' : 'unlocked'), { once: true });
      document.addEventListener('pointerlockerror', () => resolve('refused'), { once: true });
      const pending = document.body.requestPointerLock();
      if (pending && pending.catch) pending.catch(() => resolve('refused'));
    }), 10000);
    report('permissions', { notification, pointerLock });
  }, { once: true });
  report('ready', true);
})();`;

let xvfb: Xvfb;
let home: HostHome;
useDisplayAndHome((x, h) => ((xvfb = x), (home = h)));

test('sound plays without a gesture; notifications are granted and pointer lock is refused', async () => {
  const host = launchHost({ binary: 'vexlorin-fixture-host', display: xvfb.display, home, page: '/blank.html', script });
  try {
    await host.waitForReport('ready');
    expect(await host.waitForReport('autoplay')).toEqual({ outcome: 'playing', muted: false, paused: false });

    const [win] = await waitFor(() => {
      const found = findWindows(xvfb.display, 'Vexlorin');
      return found.length ? found : null;
    });
    xdotool(xvfb.display, 'mousemove', '--window', win, '200', '200');
    xdotool(xvfb.display, 'click', '1');
    expect(await host.waitForReport('permissions')).toEqual({ notification: 'granted', pointerLock: 'refused' });
  } finally {
    await host.kill();
  }
});

test('a data directory that cannot be created ends the process with the setup failure', async () => {
  const other = makeHome();
  try {
    // The data home is a file, so nothing can be created below it.
    const blocked = join(other.root, 'not-a-directory');
    writeFileSync(blocked, '');
    const host = launchHost({
      binary: 'vexlorin-fixture-host',
      display: xvfb.display,
      home: other,
      env: { XDG_DATA_HOME: blocked },
    });
    const { code } = await host.exited();
    expect(code).toBe(101);
    expect(host.output()).toMatch(/^Failed to setup app: cannot create .*not-a-directory\/com\.vexlorin\.desktop: Not a directory$/m);
  } finally {
    other.remove();
  }
});
