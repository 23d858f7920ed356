import { execFileSync } from 'node:child_process';
import { expect, test } from 'vitest';
import { useDisplayAndHome } from '../../testing/host/display-and-home';
import { findWindows, launchHost, waitFor, xdotool, type HostHome } from '../../testing/host/host';
import type { Xvfb } from '../../testing/host/xvfb';

let xvfb: Xvfb;
let home: HostHome;

useDisplayAndHome((x, h) => ((xvfb = x), (home = h)));

// Reports, once the shell has drawn its title bar, where the page is, where
// the close button sits in the window (CSS pixels), and what of the start
// page was loaded (the host never loads it).
const REPORT_SHELL = `(function poll(n) {
  const bar = document.querySelector('[data-titlebar]');
  const close = bar && bar.querySelector('button[aria-label="Fenster schließen"]');
  if (close || n > 300) {
    const r = close ? close.getBoundingClientRect() : null;
    console.log('VEXLORIN-TEST shell ' + JSON.stringify({
      path: location.pathname,
      lang: document.documentElement.lang,
      titleBar: !!bar,
      close: r && { x: r.x + r.width / 2, y: r.y + r.height / 2 },
      scale: window.devicePixelRatio,
      // Anything of the start page's module (its script, preloads or style sheet) the page has fetched.
      landing: [...document.querySelectorAll('link[href*="landing"], script[src*="landing"]')]
        .map((e) => e.href || e.src)
        .concat(performance.getEntriesByType('resource').map((e) => e.name).filter((n) => n.includes('landing')))
        .concat(document.querySelector('[data-page="landing"]') ? ['[data-page="landing"]'] : []),
    }));
  } else setTimeout(() => poll(n + 1), 50);
})(0);`;

function motifHints(window: string): string {
  return execFileSync('xprop', ['-id', window, '_MOTIF_WM_HINTS'], {
    env: { ...process.env, DISPLAY: xvfb.display },
  }).toString();
}

// The decorations field of _MOTIF_WM_HINTS (flags, functions, decorations,
// input mode, status) when the decorations flag (2) is set, else null.
function decorations(hints: string): number | null {
  const m = hints.match(/=\s*(.*)$/m);
  if (!m) return null;
  const fields = m[1].split(',').map((f) => Number(f.trim()));
  return fields[0] & 2 ? fields[2] : null;
}

test('the window opens at "/" on the login page without loading the start page, shows the shell without native decorations; the drawn close button ends the process', async () => {
  const host = launchHost({ binary: 'vexlorin-test-host', display: xvfb.display, home, script: REPORT_SHELL });
  try {
    const shell = await host.waitForReport<{
      path: string;
      lang: string;
      titleBar: boolean;
      close: { x: number; y: number } | null;
      scale: number;
      landing: string[];
    }>('shell');
    expect(shell).toMatchObject({ path: '/login', lang: 'de', titleBar: true, landing: [] });
    expect(shell.close).not.toBeNull();

    const [win] = await waitFor(() => {
      const w = findWindows(xvfb.display, 'Vexlorin');
      return w.length ? w : null;
    });
    // The page switches the native decorations off once it has started.
    await waitFor(() => decorations(motifHints(win)) === 0, 15_000, 200);

    const x = Math.round(shell.close!.x * shell.scale);
    const y = Math.round(shell.close!.y * shell.scale);
    xdotool(xvfb.display, 'mousemove', '--window', win, String(x), String(y));
    xdotool(xvfb.display, 'click', '1');
    const { code } = await host.exited(15_000);
    expect(code).toBe(0);
  } finally {
    await host.kill();
  }
});

test('emoji images are served from the asset table as SVG', async () => {
  const host = launchHost({
    binary: 'vexlorin-test-host',
    display: xvfb.display,
    home,
    script: `Promise.all(['/emoji/2764.svg', '/emoji/1f468-200d-1f469-200d-1f467.svg'].map((p) =>
        fetch(p).then(async (r) => ({ status: r.status, type: r.headers.get('Content-Type'), svg: (await r.text()).startsWith('<svg') }))))
      .then((r) => console.log('VEXLORIN-TEST emoji ' + JSON.stringify(r)));`,
  });
  try {
    const replies = await host.waitForReport<{ status: number; type: string; svg: boolean }[]>('emoji');
    expect(replies).toEqual([
      { status: 200, type: 'image/svg+xml', svg: true },
      { status: 200, type: 'image/svg+xml', svg: true },
    ]);
  } finally {
    await host.kill();
  }
});

// A field at a fixed place of a blank page, reported before it has the
// focus and again once it has it.
const CARET_FIELD = `(() => {
  const field = document.createElement('input');
  Object.assign(field.style, {
    position: 'fixed', left: '40px', top: '40px', width: '200px', height: '40px', padding: '0 0 0 10px',
    border: 'none', outline: 'none', background: '#fff', color: '#000', caretColor: '#000', font: '20px monospace',
  });
  document.body.appendChild(field);
  console.log('VEXLORIN-TEST field ' + JSON.stringify({ scale: window.devicePixelRatio }));
  setTimeout(() => {
    field.focus();
    console.log('VEXLORIN-TEST focused ' + JSON.stringify({ focused: document.activeElement === field && document.hasFocus() }));
  }, 3000);
})();`;

test('the caret of a focused field is drawn steadily, without blinking', async () => {
  const pointer = () => xdotool(xvfb.display, 'mousemove', '100', '100');
  const host = launchHost({ binary: 'vexlorin-fixture-host', display: xvfb.display, home, page: 'blank.html', script: CARET_FIELD });
  try {
    const { scale } = await host.waitForReport<{ scale: number }>('field');
    // The window has the keyboard focus while the pointer is over it (no window manager).
    pointer();
    // The field's left end, where the caret of the empty field stands, inside its edges.
    const px = (v: number) => Math.round(v * scale);
    const geometry = `${px(20)}x${px(24)}+${px(44)}+${px(48)}`;
    const look = () =>
      execFileSync('import', ['-window', 'root', '-crop', geometry, '-depth', '8', 'gray:-'], {
        env: { ...process.env, DISPLAY: xvfb.display },
      });
    await new Promise((r) => setTimeout(r, 500));
    const unfocused = look();
    expect((await host.waitForReport<{ focused: boolean }>('focused')).focused).toBe(true);
    await new Promise((r) => setTimeout(r, 300));
    // Twelve looks over three seconds: more than two blink cycles of GTK's default (1.2 s).
    const looks: Buffer[] = [];
    for (let i = 0; i < 12; i++) {
      looks.push(look());
      await new Promise((r) => setTimeout(r, 250));
    }
    expect(looks[0].equals(unfocused), 'the caret is drawn').toBe(false);
    expect(looks.map((l) => l.equals(looks[0]))).toEqual(looks.map(() => true));
  } finally {
    await host.kill();
  }
});
