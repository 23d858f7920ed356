import { execFileSync } from 'node:child_process';
import { createServer, type Server } from 'node:http';
import { existsSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { useDisplayAndHome } from '../../testing/host/display-and-home';
import { findWindows, hostProcess, launchHost, makeHome, modesNotOwnerOnly, waitFor, xdotool, type HostHome, type RunningHost } from '../../testing/host/host';
import type { Xvfb } from '../../testing/host/xvfb';

// Runs `body` (an async function body with `B` = the bridge and `call(name,
// fn)` recording a result) in the bridge fixture page and reports the table.
function tableScript(body: string): string {
  return `(async () => {
  const B = window.__HOST_BRIDGE__;
  const results = {};
  const call = async (name, fn) => {
    try { results[name] = { ok: true, value: await fn() }; }
    catch (err) { results[name] = { ok: false, error: String(err) }; }
  };
  ${body}
  console.log('VEXLORIN-TEST table ' + JSON.stringify(results));
})();`;
}

type Row = { ok: boolean; value?: unknown; error?: string };

function listen(server: Server): Promise<number> {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve((server.address() as { port: number }).port)));
}

function windowOf(display: string): Promise<string> {
  return waitFor(() => findWindows(display, 'Vexlorin')[0]);
}

function geometry(display: string, win: string): { x: number; y: number } {
  const info = execFileSync('xwininfo', ['-id', win], { env: { ...process.env, DISPLAY: display } }).toString();
  return {
    x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)![1]),
    y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)![1]),
  };
}

describe('the bridge in a real window', () => {
  let xvfb: Xvfb;
  let home: HostHome;
  useDisplayAndHome((x, h) => ((xvfb = x), (home = h)));

  test('the page calls plugin commands within the grants and their scopes', async () => {
    const downloads = join(home.root, 'Downloads');
    const outside = join(home.root, 'outside');
    mkdirSync(downloads, { recursive: true });
    mkdirSync(join(home.dataDir, 'localstorage'), { recursive: true });
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(outside, 'secret.txt'), 'secret');
    writeFileSync(join(home.dataDir, 'localstorage', 'file__0.localstorage'), 'web view storage');
    symlinkSync(outside, join(downloads, 'escape'));
    mkdirSync(join(home.root, 'config'), { recursive: true });
    writeFileSync(join(home.root, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);

    let plainRequests = 0;
    const plain = createServer((_, res) => {
      plainRequests += 1;
      res.end('plain');
    });
    const plainPort = await listen(plain);

    const bytes = Array.from({ length: 300_000 }, (_, i) => (i * 7 + (i >> 8)) & 255);
    const host = launchHost({
      binary: 'vexlorin-fixture-host',
      display: xvfb.display,
      home,
      page: 'bridge.html',
      script: tableScript(`
        const data = ${JSON.stringify(home.dataDir)};
        const dl = ${JSON.stringify(downloads)};
        const bytes = new Uint8Array(${JSON.stringify(bytes)});
        await call('platform', () => B.os.platform);
        await call('version', () => B.invoke('plugin:app|version'));
        await call('dataDir', () => B.invoke('plugin:path|resolve_directory', { directory: 'AppLocalData' }));
        await call('hostname', () => B.invoke('plugin:os|hostname'));
        await call('setTitle', () => B.invoke('plugin:window|set_title', { label: 'main', value: 'x' }));
        await call('writeText', () => B.invoke('plugin:fs|write_text_file', { path: dl + '/a.txt', data: 'x' }));
        await call('ownUnknown', () => B.invoke('no_such_command'));
        await call('grantedMissing', () => B.invoke('plugin:tray|new'));
        await call('write', () => B.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(dl + '/ü b.bin') } }));
        await call('readBack', async () => {
          const back = await B.invoke('plugin:fs|read_file', { path: dl + '/ü b.bin' });
          return back instanceof Uint8Array && back.length === bytes.length && back.every((v, i) => v === bytes[i]);
        });
        await call('vaultExists', () => B.invoke('plugin:fs|exists', { path: data + '/vault.hold' }));
        await call('readStorage', () => B.invoke('plugin:fs|read_file', { path: data + '/localstorage/file__0.localstorage' }));
        await call('removeDataDir', () => B.invoke('plugin:fs|remove', { path: data, options: { recursive: true } }));
        await call('dotDot', () => B.invoke('plugin:fs|read_text_file', { path: dl + '/../outside/secret.txt' }));
        await call('symlinkEscape', () => B.invoke('plugin:fs|read_text_file', { path: dl + '/escape/secret.txt' }));
        await call('http', () => B.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'http://127.0.0.1:${plainPort}/', headers: [], data: null } }));
        await call('dataUrl', () => B.invoke('plugin:http|fetch', { clientConfig: { method: 'GET', url: 'data:text/plain,x', headers: [], data: null } }));
        // The host sends only files the user handed it, by their handle; a path or made-up handle is refused.
        await call('uploadPath', () => B.invoke('plugin:http|upload_file', { file: '/etc/passwd', encrypt: true, clientConfig: { method: 'POST', url: 'https://example.org/upload', headers: [] } }));
        await call('uploadHttp', () => B.invoke('plugin:http|upload_file', { file: 'x', encrypt: false, clientConfig: { method: 'POST', url: 'http://127.0.0.1:${plainPort}/', headers: [] } }));
        await call('uploadRecord', () => B.invoke('plugin:http|upload_file_record', { upload: 1 }));
        await call('openFile', () => B.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }));
        await call('reveal', () => B.invoke('plugin:opener|reveal_item_in_dir', { path: dl + '/a.txt' }));
        await call('openMail', () => B.invoke('plugin:opener|open_url', { url: 'mailto:someone@example.org' }));
        await call('event', () => new Promise((resolve, reject) => {
          const stop = B.listen('test-event', (e) => { stop(); resolve(e.payload); });
          const payload = { n: 1, b: new Uint8Array([1, 2]), list: [new Uint8Array([3]), new Uint8Array(0)] };
          B.invoke('plugin:event|emit', { event: 'test-event', payload }).catch(reject);
          setTimeout(() => reject('no event'), 5000);
        }).then((p) => ({ n: p.n, b: Array.from(p.b), list: p.list.map((x) => Array.from(x)) })));
        // A failure carries the host's code on both roads; its text form is the message.
        await call('codes', () => Promise.all([
          B.invoke('plugin:os|hostname'),
          B.invoke('no_such_command'),
          B.invoke('plugin:fs|read_text_file', { path: dl + '/../outside/secret.txt' }),
          B.invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(data + '/vault.hold') } }),
          B.invoke('plugin:fs|read_file', {}),
        ].map((p) => p.then(() => 'answered', (err) => err.code + ' ' + String(err) + ' ' + (String(err) === err.message)))));
        await call('decorations', async () => {
          await B.invoke('plugin:window|set_decorations', { label: 'main', value: false });
          return B.invoke('plugin:window|is_decorated', { label: 'main' });
        });
      `),
      env: { VEXLORIN_TEST_OPENER: 'report' },
    });
    try {
      const r = await host.waitForReport<Record<string, Row>>('table');
      const acl = (key: string) => ({ ok: false, error: `Command ${key} not allowed by ACL` });
      expect(r).toEqual({
        platform: { ok: true, value: 'linux' },
        version: { ok: true, value: '0.6.0' },
        dataDir: { ok: true, value: home.dataDir },
        hostname: acl('plugin:os|hostname'),
        setTitle: acl('plugin:window|set_title'),
        writeText: acl('plugin:fs|write_text_file'),
        ownUnknown: { ok: false, error: 'Command no_such_command not found' },
        grantedMissing: { ok: false, error: 'Command plugin:tray|new not found' },
        write: { ok: true, value: null },
        readBack: { ok: true, value: true },
        vaultExists: { ok: true, value: false },
        readStorage: { ok: false, error: `forbidden path: ${home.dataDir}/localstorage/file__0.localstorage` },
        removeDataDir: { ok: false, error: `forbidden path: ${home.dataDir}` },
        dotDot: { ok: false, error: `forbidden path: ${downloads}/../outside/secret.txt` },
        symlinkEscape: { ok: false, error: `forbidden path: ${downloads}/escape/secret.txt` },
        http: { ok: false, error: `url not allowed on the configured scope: http://127.0.0.1:${plainPort}/` },
        dataUrl: { ok: false, error: 'url not allowed on the configured scope: data:text/plain,x' },
        uploadPath: { ok: false, error: 'not a file the user chose' },
        uploadHttp: { ok: false, error: `url not allowed on the configured scope: http://127.0.0.1:${plainPort}/` },
        uploadRecord: { ok: false, error: 'no such upload' },
        openFile: { ok: false, error: 'Not allowed to open url file:///etc/passwd' },
        reveal: { ok: false, error: `Not allowed to open path ${downloads}/a.txt` },
        openMail: { ok: true, value: null },
        event: { ok: true, value: { n: 1, b: [1, 2], list: [[3], []] } },
        codes: {
          ok: true,
          value: [
            'not_allowed Command plugin:os|hostname not allowed by ACL true',
            'unknown_command Command no_such_command not found true',
            `not_allowed forbidden path: ${downloads}/../outside/secret.txt true`,
            `not_allowed forbidden path: ${home.dataDir}/vault.hold true`,
            'failed missing path true',
          ],
        },
        decorations: { ok: true, value: false },
      });
      expect(Array.from(readFileSync(join(downloads, 'ü b.bin')))).toEqual(bytes);
      expect(host.output()).toMatch(/^VEXLORIN-OPENER mailto:someone@example\.org$/m);
      expect(plainRequests).toBe(0);
      const win = await windowOf(xvfb.display);
      const hints = execFileSync('xprop', ['-id', win, '_MOTIF_WM_HINTS'], { env: { ...process.env, DISPLAY: xvfb.display } });
      expect(hints.toString()).toMatch(/= 0x2, 0x0,/); // decorations off
    } finally {
      await host.kill();
      plain.close();
    }
  });

  test('a page the host did not serve gets nothing', async () => {
    const remote = createServer((_, res) => {
      res.setHeader('content-type', 'text/html');
      res.end(`<!doctype html><script>
        (async () => {
          const handler = window.webkit.messageHandlers.vexlorin;
          const out = { bridge: typeof window.__HOST_BRIDGE__ };
          const tryPost = async (message) => {
            try { return 'resolved ' + (await handler.postMessage(message)); } catch (e) { return String(e.message || e); }
          };
          out.granted = await tryPost(JSON.stringify({ t: 'guess', c: 'plugin:app|version', a: {} }));
          out.noToken = await tryPost(JSON.stringify({ c: 'plugin:fs|write_file', a: {} }));
          out.own = await tryPost(JSON.stringify({ c: 'check_for_updates', a: {} }));
          console.log('VEXLORIN-TEST remote ' + JSON.stringify(out));
        })();
      </script>`);
    });
    const port = await listen(remote);
    const host = launchHost({
      binary: 'vexlorin-fixture-host',
      display: xvfb.display,
      home,
      page: 'bridge.html',
      script: `console.log('VEXLORIN-TEST local ' + JSON.stringify(typeof window.__HOST_BRIDGE__));
               location.href = 'http://127.0.0.1:${port}/remote.html';`,
      // The window follows the navigation only with this switch of the test hosts.
      env: { VEXLORIN_TEST_FOREIGN_PAGES: '1' },
    });
    try {
      expect(await host.waitForReport('local')).toBe('object');
      expect(await host.waitForReport('remote')).toEqual({
        bridge: 'undefined',
        granted: 'Command plugin:app|version not allowed by ACL',
        noToken: 'Command plugin:fs|write_file not allowed by ACL',
        own: 'Command check_for_updates not found',
      });
    } finally {
      await host.kill();
      remote.close();
    }
  });

  test('a program started for a link and the files saved for the user get what the host was started with', async () => {
    // The desktop's handler of https links is a script that writes down
    // what it was started with.
    const own = makeHome();
    const downloads = join(own.root, 'Downloads');
    const seen = join(own.root, 'seen-by-browser');
    const browser = join(own.root, 'browser.sh');
    mkdirSync(downloads, { recursive: true });
    mkdirSync(join(own.root, 'data', 'applications'), { recursive: true });
    mkdirSync(join(own.root, 'config'), { recursive: true });
    writeFileSync(join(own.root, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    writeFileSync(
      browser,
      // The blocked signals are read first and by the shell itself: while it
      // starts a command it blocks every signal for a moment.
      `#!/bin/sh\n{ while IFS= read -r l; do case "$l" in SigBlk*) echo "$l";; esac; done < /proc/$$/status; echo "umask=$(umask)"; echo "url=$1"; env; } > "${seen}.part" && mv "${seen}.part" "${seen}"\n`,
      { mode: 0o755 },
    );
    writeFileSync(
      join(own.root, 'data', 'applications', 'test-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`,
    );
    writeFileSync(join(own.root, 'config', 'mimeapps.list'), '[Default Applications]\nx-scheme-handler/https=test-browser.desktop\n');
    // The host starts with a umask of the user's own choosing.
    const umask = process.umask(0o027);
    let host: RunningHost;
    try {
      host = launchHost({
        binary: 'vexlorin-fixture-host',
        display: xvfb.display,
        home: own,
        page: 'bridge.html',
        env: { VEXLORIN_PROBE: 'as started' },
        script: tableScript(`
          const dl = ${JSON.stringify(downloads)};
          await call('open', () => B.invoke('plugin:opener|open_url', { url: 'https://example.org/start?x=1' }));
          await call('write', () => B.invoke('plugin:fs|write_file', new Uint8Array([1]), { headers: { path: encodeURIComponent(dl + '/saved.bin') } }));
          await call('mkdir', () => B.invoke('plugin:fs|mkdir', { path: dl + '/new folder' }));
        `),
      });
    } finally {
      process.umask(umask);
    }
    try {
      expect(await host.waitForReport('table')).toEqual({
        open: { ok: true, value: null },
        write: { ok: true, value: null },
        mkdir: { ok: true, value: null },
      });
      const lines = (await waitFor(() => existsSync(seen) && readFileSync(seen, 'utf8'), 15_000)).split('\n');
      expect(lines).toContain('umask=0027');
      // No signal held: the host holds the termination signals for itself and its web engine only.
      expect(lines).toContain('SigBlk:\t0000000000000000');
      expect(lines).toContain('url=https://example.org/start?x=1');
      expect(lines).toContain('VEXLORIN_PROBE=as started');
      expect(lines).toContain(`HOME=${own.root}`);
      // Nothing the host set for itself or its web engine.
      const names = lines.map((line) => line.split('=')[0]);
      for (const name of ['GLIBC_TUNABLES', 'JSC_forceRAMSize', 'SSL_CERT_FILE', 'SSL_CERT_DIR']) expect(names, name).not.toContain(name);
      // What the user saves gets the modes of their umask; the program's own
      // files stay the user's alone.
      expect(statSync(join(downloads, 'saved.bin')).mode & 0o777).toBe(0o640);
      expect(statSync(join(downloads, 'new folder')).mode & 0o777).toBe(0o750);
      expect(modesNotOwnerOnly(own.root, ['data/com.vexlorin.desktop', 'cache/com.vexlorin.desktop'])).toEqual([]);
    } finally {
      await host.kill();
      own.remove();
    }
  });

  // The termination signals besides SIGTERM (a terminal's Ctrl+C, the
  // terminal closing) take the window manager's road too: the page hears the
  // request, runs its steps and closes the window.
  test.each(['SIGINT', 'SIGHUP'] as const)('%s asks the page to close before the program ends', async (signal) => {
    const host = launchHost({
      binary: 'vexlorin-fixture-host',
      display: xvfb.display,
      home,
      page: 'bridge.html',
      script: `(() => {
        const B = window.__HOST_BRIDGE__;
        B.listen('vexlorin://close-requested', () => {
          console.log('VEXLORIN-TEST asked true');
          B.invoke('plugin:window|close', { label: 'main' });
        });
        console.log('VEXLORIN-TEST ready true');
      })();`,
    });
    try {
      await host.waitForReport('ready');
      process.kill(hostProcess(host.proc.pid!), signal);
      expect(await host.waitForReport('asked')).toBe(true);
      expect(await host.exited(10_000)).toEqual({ code: 0, signal: null });
    } finally {
      await host.kill();
    }
  });

  test('the save dialog offers a bare name and admits what the user picks', async () => {
    const dialogHome = makeHome();
    const downloads = join(dialogHome.root, 'Downloads');
    const outside = join(dialogHome.root, 'outside');
    mkdirSync(downloads, { recursive: true });
    mkdirSync(outside, { recursive: true });
    mkdirSync(join(dialogHome.root, 'config'), { recursive: true });
    writeFileSync(join(dialogHome.root, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    const host = launchHost({
      binary: 'vexlorin-fixture-host',
      display: xvfb.display,
      home: dialogHome,
      page: 'bridge.html',
      script: tableScript(`
        const save = async (defaultPath) => {
          const path = await B.invoke('plugin:dialog|save', { options: { defaultPath, filters: [{ name: 'File', extensions: ['bin'] }] } });
          console.log('VEXLORIN-TEST picked ' + JSON.stringify(path));
          if (path === null) return null;
          await B.invoke('plugin:fs|write_file', new TextEncoder().encode('saved'), { headers: { path: encodeURIComponent(path) } });
          return path;
        };
        await call('suggested', () => save('../../.config/autostart/.evil.bin'));
        await call('elsewhere', () => save('picked.bin'));
        await call('cancelled', () => save('nothing.bin'));
        await call('notPicked', () => B.invoke('plugin:fs|write_file', new Uint8Array([1]), { headers: { path: encodeURIComponent(${JSON.stringify(join(outside, 'other.bin'))}) } }));
      `),
    });
    // Each dialog is a new window; wait until it is shown, then type into it.
    const seen = new Set<string>();
    const viewable = (win: string) => {
      try {
        const info = execFileSync('xwininfo', ['-id', win], { env: { ...process.env, DISPLAY: xvfb.display } });
        return /Map State: IsViewable/.test(info.toString());
      } catch {
        return false;
      }
    };
    const keys = async (...steps: string[][]) => {
      const win = await waitFor(
        () => findWindows(xvfb.display, 'Save File').find((w) => !seen.has(w) && viewable(w)),
        15_000,
      );
      seen.add(win);
      await new Promise((r) => setTimeout(r, 700)); // let the dialog settle
      xdotool(xvfb.display, 'windowfocus', '--sync', win);
      for (const step of steps) xdotool(xvfb.display, ...step);
    };
    try {
      // The offered name is accepted as it is: the suggestion's directories are gone.
      await keys(['key', 'Return']);
      expect(await host.waitForReport('picked')).toBe(join(downloads, 'evil.bin'));
      // The user types a place outside every tree.
      await keys(['key', 'ctrl+a'], ['type', '--delay', '20', join(outside, 'picked.bin')], ['key', 'Return']);
      expect(await host.waitForReport('picked')).toBe(join(outside, 'picked.bin'));
      await keys(['key', 'Escape']);
      expect(await host.waitForReport('picked')).toBe(null);
      expect(await host.waitForReport<Record<string, Row>>('table')).toEqual({
        suggested: { ok: true, value: join(downloads, 'evil.bin') },
        elsewhere: { ok: true, value: join(outside, 'picked.bin') },
        cancelled: { ok: true, value: null },
        notPicked: { ok: false, error: `forbidden path: ${join(outside, 'other.bin')}` },
      });
      expect(readFileSync(join(outside, 'picked.bin'), 'utf8')).toBe('saved');
    } finally {
      await host.kill();
      dialogHome.remove();
    }
  });

  test('link clicks leave for the opener as the page expects; the title bar drags the window', async () => {
    // Each case: a link, how it is clicked, and whether the opener gets it.
    const cases = [
      { name: 'blank-https', href: 'https://example.org/a', target: '_blank', init: {}, opened: true },
      { name: 'ctrl', href: 'https://example.org/b', target: '', init: { ctrlKey: true }, opened: true },
      { name: 'shift', href: 'http://example.org/c', target: '', init: { shiftKey: true }, opened: true },
      { name: 'mailto', href: 'mailto:a@example.org', target: '_blank', init: {}, opened: true },
      // Mail links as RFC 6068 writes them: line breaks, a link with "?" and "&", a tab in the text.
      { name: 'mail-lines', href: 'mailto:a@b.example?subject=Hi&body=line1%0D%0Aline2', target: '_blank', init: {}, opened: true },
      { name: 'mail-link', href: 'mailto:a@b.example?body=see%20https%3A%2F%2Fexample.org%2F%3Fa%3D1%26b%3D2', target: '_blank', init: {}, opened: true },
      { name: 'mail-tab', href: 'mailto:a@b.example?body=name%09value', target: '_blank', init: {}, opened: true },
      { name: 'tel', href: 'tel:+4912345', target: '_BLANK', init: {}, opened: true },
      { name: 'nested', href: 'https://example.org/nested', target: '_blank', init: {}, opened: true, inner: true },
      { name: 'plain', href: 'https://example.org/d', target: '', init: {}, opened: false },
      { name: 'meta', href: 'https://example.org/e', target: '_blank', init: { metaKey: true }, opened: false },
      { name: 'alt', href: 'https://example.org/f', target: '_blank', init: { altKey: true }, opened: false },
      { name: 'middle', href: 'https://example.org/g', target: '_blank', init: { button: 1 }, opened: false },
      { name: 'cancelled', href: 'https://example.org/h', target: '_blank', init: {}, opened: false, cancel: true },
      { name: 'file', href: 'file:///etc/passwd', target: '_blank', init: {}, opened: false },
      { name: 'own-origin', href: 'vexlorin://localhost/x', target: '_blank', init: {}, opened: false },
    ];
    const host = launchHost({
      binary: 'vexlorin-fixture-host',
      display: xvfb.display,
      home,
      page: 'bridge.html',
      env: { VEXLORIN_TEST_OPENER: 'report' },
      script: `(async () => {
        const cases = ${JSON.stringify(cases)};
        const links = document.getElementById('links');
        const seen = {};
        // Runs after the host's handler: records what it did, keeps the page here.
        window.addEventListener('click', (e) => {
          const a = e.target.closest('a');
          if (!a) return;
          seen[a.id] = e.defaultPrevented;
          e.preventDefault();
        });
        for (const c of cases) {
          const a = document.createElement('a');
          a.id = c.name;
          a.href = c.href;
          if (c.target) a.target = c.target;
          a.textContent = c.name;
          if (c.inner) { a.textContent = ''; const s = document.createElement('span'); s.textContent = 'inner'; a.append(s); }
          if (c.cancel) a.addEventListener('click', (e) => e.preventDefault());
          links.append(a);
          const el = c.inner ? a.firstChild : a;
          el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...c.init }));
        }
        // A real click from the pointer, for the first link again.
        const real = document.createElement('a');
        real.id = 'real'; real.href = 'https://example.org/real'; real.target = '_blank'; real.textContent = 'real';
        links.append(real);
        const r = real.getBoundingClientRect();
        const B = window.__HOST_BRIDGE__;
        document.getElementById('drag').addEventListener('mousedown', (e) => {
          if (e.button === 0) B.invoke('plugin:window|start_dragging', {}).catch((err) => console.log('drag failed ' + err));
        });
        console.log('VEXLORIN-TEST links ' + JSON.stringify({ seen, real: { x: r.left + 5, y: r.top + 5 } }));
        await new Promise((res) => real.addEventListener('click', () => setTimeout(res, 0)));
        console.log('VEXLORIN-TEST real ' + JSON.stringify(seen.real));
      })();`,
    });
    try {
      const report = await host.waitForReport<{ seen: Record<string, boolean>; real: { x: number; y: number } }>('links');
      for (const c of cases) expect(report.seen[c.name], c.name).toBe(c.opened || Boolean(c.cancel));
      const opened = () =>
        host
          .output()
          .split('\n')
          .filter((l) => l.startsWith('VEXLORIN-OPENER '))
          .map((l) => l.slice('VEXLORIN-OPENER '.length));
      const expected = cases.filter((k) => k.opened).map((k) => new URL(k.href).href);
      await waitFor(() => opened().length >= expected.length, 10_000);
      expect(opened()).toEqual(expected);

      const win = await windowOf(xvfb.display);
      xdotool(xvfb.display, 'mousemove', '--window', win, String(Math.round(report.real.x)), String(Math.round(report.real.y)));
      xdotool(xvfb.display, 'click', '1');
      // The page's report and the opener's line may come in either order.
      await waitFor(() => /^VEXLORIN-OPENER https:\/\/example\.org\/real$/m.test(host.output()), 10_000);
      await waitFor(() => /VEXLORIN-TEST real true$/m.test(host.output()), 10_000);
      expect(host.output()).not.toMatch(/VEXLORIN-OPENER (https:\/\/example\.org\/[d-h]|file:|vexlorin:)/);

      // Press on the drag area, move with the button held, release: the window follows.
      const before = geometry(xvfb.display, win);
      xdotool(xvfb.display, 'mousemove', '--window', win, '100', '30');
      xdotool(xvfb.display, 'mousedown', '1');
      await new Promise((r) => setTimeout(r, 400));
      for (let i = 0; i < 6; i++) {
        xdotool(xvfb.display, 'mousemove_relative', '--', '20', '15');
        await new Promise((r) => setTimeout(r, 60));
      }
      xdotool(xvfb.display, 'mouseup', '1');
      const after = await waitFor(() => {
        const g = geometry(xvfb.display, win);
        return g.x !== before.x || g.y !== before.y ? g : null;
      }, 5000);
      expect(after.x - before.x).toBeGreaterThanOrEqual(100);
      expect(after.y - before.y).toBeGreaterThanOrEqual(70);
    } finally {
      await host.kill();
    }
  });
});
