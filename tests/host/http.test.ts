import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer, type Server } from 'node:https';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { createTestCa, type TestCa } from '../../testing/tls/test-ca';
import { dragFilesOnto } from '../../testing/host/drag';
import { findWindows, hostProcess, launchHost, makeHome, waitFor, type HostHome, type RunningHost } from '../../testing/host/host';
import { hostModulesScript } from '../../testing/host/page-modules';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';

const BIG = 10 * 1024 * 1024;
const big = Buffer.alloc(BIG);
for (let i = 0; i < BIG; i++) big[i] = (i * 31 + (i >>> 11)) & 255;
const sha256 = (b: Buffer) => createHash('sha256').update(b).digest('hex');

// The resident set of a process in bytes.
function resident(pid: number): number {
  const pages = Number(readFileSync(`/proc/${pid}/statm`, 'utf8').split(' ')[1]);
  return pages * 4096;
}

function listen(server: Server | ReturnType<typeof createHttpServer>): Promise<number> {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve((server.address() as AddressInfo).port)));
}

// Runs `body` in the bridge fixture page with `hostFetch` (the page's fetch
// over the host) and `call(name, fn)`, and reports the results under `tag`.
function pageScript(tag: string, body: string): string {
  return `${hostModulesScript()}
(async () => {
  const hostFetch = window.__hostModules.fetch.getHostFetch();
  const hex = (buf) => Array.from(new Uint8Array(buf), (b) => b.toString(16).padStart(2, '0')).join('');
  const sha = async (buf) => hex(await crypto.subtle.digest('SHA-256', buf));
  const results = {};
  const call = async (name, fn) => {
    console.log('call ' + name);
    try { results[name] = { ok: true, value: await fn() }; }
    catch (err) { results[name] = { ok: false, error: String(err && err.name) + ': ' + String(err && err.message || err) }; }
  };
  ${body}
  console.log('VEXLORIN-TEST ${tag} ' + JSON.stringify(results));
})();`;
}

// For a page script: `B` (the bridge), `HostFileBody`, `pause(ms)`; reports
// where to drop (`drop-here`) and waits until files are dropped there, whose
// drop is then `drops[0]`.
const awaitDrop = `
  const B = window.__HOST_BRIDGE__;
  const { HostFileBody } = window.__hostModules.file;
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => e.preventDefault());
  const drops = [];
  B.listen('file-drop', (e) => drops.push(e.payload));
  console.log('VEXLORIN-TEST drop-here ' + JSON.stringify({ x: innerWidth / 2, y: innerHeight / 2 }));
  while (!drops.length) await pause(50);
`;

describe('the host HTTP client from the page', () => {
  let xvfb: Xvfb;
  let home: HostHome;
  let certs: TestCa;
  let other: TestCa;
  let server: Server;
  let untrusted: Server;
  let plain: ReturnType<typeof createHttpServer>;
  let base: string;
  let untrustedUrl: string;
  let plainUrl: string;
  let plainRequests = 0;
  let stallClosed = false;
  let heldOpen = 0;
  let heldClosed = 0;
  // Uploads whose bodies the server reads only once the test lets it.
  const pausedUploads: (() => void)[] = [];

  beforeAll(async () => {
    xvfb = await startXvfb();
    home = makeHome();
    certs = await createTestCa();
    other = await createTestCa();
    server = createServer({ key: certs.key, cert: certs.cert }, (req, res) => {
      const path = req.url ?? '/';
      if (path === '/echo') {
        res.writeHead(200, {
          'content-type': 'application/json',
          'x-reply': 'yes',
          'set-cookie': 'session=abc123; Path=/; Max-Age=3600; Secure; HttpOnly',
        });
        res.end(JSON.stringify(req.headers));
      } else if (path === '/cookie') {
        res.end(JSON.stringify({ cookie: req.headers.cookie ?? null }));
      } else if (path === '/big') {
        res.writeHead(200, { 'content-type': 'application/octet-stream' });
        let at = 0;
        const pump = () => {
          while (at < BIG) {
            const piece = big.subarray(at, at + 65536);
            at += piece.length;
            if (!res.write(piece)) return res.once('drain', pump);
          }
          res.end();
        };
        pump();
      } else if (path.startsWith('/held')) {
        // A large body that stops after its first megabyte: its connection
        // stays taken until the client lets go of it.
        res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': String(BIG) });
        res.write(big.subarray(0, 1 << 20));
        heldOpen += 1;
        req.socket.once('close', () => (heldClosed += 1));
      } else if (path.startsWith('/status/')) {
        res.writeHead(Number(path.slice(8)), { etag: '"x"' });
        res.end();
      } else if (path === '/stall') {
        res.writeHead(200, { 'content-type': 'application/octet-stream' });
        res.write(big.subarray(0, 1 << 20));
        req.socket.once('close', () => (stallClosed = true));
      } else if (path === '/upload') {
        const parts: Buffer[] = [];
        req.on('data', (c: Buffer) => parts.push(c));
        req.on('end', () => {
          const body = Buffer.concat(parts);
          res.end(JSON.stringify({ method: req.method, length: body.length, sha: sha256(body), type: req.headers['content-type'] }));
        });
      } else if (path === '/upload-paused') {
        req.pause();
        pausedUploads.push(() => req.resume());
        req.on('data', () => undefined);
        req.on('end', () => res.end('{}'));
      } else if (path === '/odd-head') {
        // Written by hand: Node itself sends no such header or status text.
        const body = 'odd but fine';
        req.socket.end(
          `HTTP/1.1 200 O\x01K\r\nContent-Type: text/plain\r\nX-Bad Name: 1\r\nX-(paren): 2\r\nX-Good: 3\r\n` +
            `Content-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`,
        );
      } else if (path === '/to-http') {
        res.writeHead(302, { location: plainUrl });
        res.end();
      } else if (path === '/to-echo') {
        res.writeHead(303, { location: '/echo' });
        res.end();
      } else {
        res.writeHead(404);
        res.end();
      }
    });
    untrusted = createServer({ key: other.key, cert: other.cert }, (_, res) => res.end('should not be read'));
    plain = createHttpServer((_, res) => {
      plainRequests += 1;
      res.end('plain');
    });
    base = `https://127.0.0.1:${await listen(server)}`;
    untrustedUrl = `https://127.0.0.1:${await listen(untrusted)}/x`;
    plainUrl = `http://127.0.0.1:${await listen(plain)}/`;
  });
  afterAll(async () => {
    server?.close();
    untrusted?.close();
    plain?.close();
    await xvfb?.stop();
    home?.remove();
    await certs?.cleanup();
    await other?.cleanup();
  });

  // The trust of the test's own servers, from SSL_CERT_FILE alone.
  const trusted = () => ({ SSL_CERT_FILE: certs.caCertPath, SSL_CERT_DIR: undefined });

  // The fixture host on the bridge page, running `script`.
  function bridgePage(script: string, env: Record<string, string | undefined> = trusted()): RunningHost {
    return launchHost({ binary: 'vexlorin-fixture-host', display: xvfb.display, home, page: 'bridge.html', env, script });
  }

  // Drops `files` where the page's `awaitDrop` asked for them.
  async function dropOnto(host: RunningHost, files: string[]): Promise<void> {
    const at = await host.waitForReport<{ x: number; y: number }>('drop-here', 30_000);
    const win = await waitFor(() => findWindows(xvfb.display, 'Vexlorin')[0]);
    expect(await dragFilesOnto(xvfb.display, files, win, at.x, at.y)).toBe('done');
  }

  test('requests, streamed bodies, cancellation, TLS trust and cookies across a restart', async () => {
    const upload = Buffer.alloc(3 * 1024 * 1024 + 7);
    for (let i = 0; i < upload.length; i++) upload[i] = (i * 13) & 255;
    const first = bridgePage(pageScript('first', `
        const base = ${JSON.stringify(base)};
        await call('echo', async () => {
          const res = await hostFetch(base + '/echo', { headers: { 'X-Custom': 'v1', Accept: 'application/json' } });
          const seen = await res.json();
          return { status: res.status, reply: res.headers.get('x-reply'), custom: seen['x-custom'], agent: seen['user-agent'], url: res.url };
        });
        await call('big', async () => {
          const buf = await (await hostFetch(base + '/big')).arrayBuffer();
          return { length: buf.byteLength, sha: await sha(buf) };
        });
        for (const status of [204, 304]) {
          await call('status' + status, async () => {
            const res = await hostFetch(base + '/status/' + status);
            return { status: res.status, body: res.body, text: await res.text() };
          });
        }
        await call('upload', async () => {
          const bytes = new Uint8Array(${upload.length});
          for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 13) & 255;
          const res = await hostFetch(base + '/upload', { method: 'PUT', body: bytes, headers: { 'content-type': 'application/x-test' } });
          return res.json();
        });
        await call('redirect', async () => {
          const res = await hostFetch(base + '/to-echo', { method: 'POST', body: 'x' });
          const seen = await res.json();
          return { url: res.url, type: seen['content-type'] ?? null, length: seen['content-length'] ?? null };
        });
        await call('oddHead', async () => {
          const res = await hostFetch(base + '/odd-head');
          return { status: res.status, statusText: res.statusText, headers: [...res.headers], text: await res.text() };
        });
        await call('toHttp', () => hostFetch(base + '/to-http'));
        await call('plainHttp', () => hostFetch(${JSON.stringify(plainUrl)}));
        await call('untrusted', () => hostFetch(${JSON.stringify(untrustedUrl)}));
        await call('cancel', async () => {
          const controller = new AbortController();
          const res = await hostFetch(base + '/stall', { signal: controller.signal });
          const reader = res.body.getReader();
          let got = 0;
          while (got < (1 << 20)) got += (await reader.read()).value.length;
          const pending = reader.read();
          controller.abort();
          try { await pending; return 'not aborted'; } catch (err) { return { got, error: err.name }; }
        });
      `));
    let report: Record<string, { ok: boolean; value?: any; error?: string }>;
    try {
      report = await first.waitForReport('first', 60_000);
      await waitFor(() => stallClosed, 10_000);
    } finally {
      await first.kill();
    }
    expect(report.echo).toEqual({
      ok: true,
      value: { status: 200, reply: 'yes', custom: 'v1', agent: 'Vexlorin/0.6.0', url: `${base}/echo` },
    });
    expect(report.big).toEqual({ ok: true, value: { length: BIG, sha: sha256(big) } });
    expect(report.status204).toEqual({ ok: true, value: { status: 204, body: null, text: '' } });
    expect(report.status304).toEqual({ ok: true, value: { status: 304, body: null, text: '' } });
    expect(report.upload).toEqual({
      ok: true,
      value: { method: 'PUT', length: upload.length, sha: sha256(upload), type: 'application/x-test' },
    });
    // 303 after a POST: a GET without the body's headers.
    expect(report.redirect).toEqual({ ok: true, value: { url: `${base}/echo`, type: null, length: null } });
    // A header name or status text the web view refuses is left out; the answer arrives.
    expect(report.oddHead).toEqual({
      ok: true,
      value: {
        status: 200,
        statusText: '',
        headers: [
          ['connection', 'close'],
          ['content-length', '12'],
          ['content-type', 'text/plain'],
          ['x-good', '3'],
        ],
        text: 'odd but fine',
      },
    });
    expect(report.toHttp).toEqual({ ok: false, error: `TypeError: url not allowed on the configured scope: ${plainUrl}` });
    expect(report.plainHttp).toEqual({ ok: false, error: `TypeError: url not allowed on the configured scope: ${plainUrl}` });
    expect(report.untrusted.ok).toBe(false);
    expect(report.untrusted.error).toMatch(/^TypeError: .*(TLS|certificate)/i);
    expect(report.cancel).toEqual({ ok: true, value: { got: 1 << 20, error: 'AbortError' } });
    expect(plainRequests).toBe(0);
    expect(stallClosed).toBe(true);

    // A restart keeps the cookie; the trust now comes from SSL_CERT_DIR.
    const second = bridgePage(
      pageScript('second', `
        await call('cookie', async () => (await (await hostFetch(${JSON.stringify(base)} + '/cookie')).json()).cookie);
      `),
      { SSL_CERT_FILE: undefined, SSL_CERT_DIR: certs.caCertDir },
    );
    try {
      expect(await second.waitForReport('second')).toEqual({ cookie: { ok: true, value: 'session=abc123' } });
    } finally {
      await second.kill();
    }
  });

  test('bodies the page holds read whole after seconds of collections; bodies it lets go of unread free their connections long before the idle limit', async () => {
    const host = bridgePage(pageScript('dropped', `
        const base = ${JSON.stringify(base)};
        // Garbage for a while, so that the engine collects what it can.
        const collectFor = async (ms) => {
          let junk = [];
          const end = performance.now() + ms;
          while (performance.now() < end) {
            junk = [];
            for (let i = 0; i < 50; i++) junk.push(new Array(100000).fill(i));
            await new Promise((r) => setTimeout(r, 50));
          }
          return junk.length;
        };
        const digest = async (res) => {
          const buf = await res.arrayBuffer();
          return { length: buf.byteLength, sha: await sha(buf) };
        };
        // A body the page still holds is read whole seconds later, and so is
        // the second of two answers fetched together, read after the first.
        await call('kept', async () => {
          const res = await hostFetch(base + '/big');
          await collectFor(2500);
          return digest(res);
        });
        await call('second', async () => {
          const [a, b] = await Promise.all([hostFetch(base + '/big'), hostFetch(base + '/big')]);
          const first = await digest(a);
          await collectFor(1000);
          return [first, await digest(b)];
        });
        // As many large answers as the host keeps connections to one server,
        // each dropped with its first megabyte unread.
        for (let i = 0; i < 8; i++) await hostFetch(base + '/held?' + i);
        console.log('VEXLORIN-TEST held 8');
        // Garbage until the engine collects the dropped answers; the next
        // request to that server needs one of their connections.
        let junk = [];
        const churn = setInterval(() => { junk = []; for (let i = 0; i < 50; i++) junk.push(new Array(100000).fill(i)); }, 50);
        const started = performance.now();
        await call('next', async () => {
          const res = await hostFetch(base + '/cookie');
          await res.json();
          return res.status;
        });
        results.seconds = (performance.now() - started) / 1000;
        // More garbage for a while, for the rest of the dropped answers: a
        // collection may leave one for the next.
        await new Promise((r) => setTimeout(r, 6000));
        clearInterval(churn);
      `));
    let report: Record<string, any>;
    try {
      await host.waitForReport('held', 30_000);
      report = await host.waitForReport('dropped', 60_000);
      await waitFor(() => heldClosed === 8, 5_000);
    } finally {
      await host.kill();
    }
    const whole = { length: BIG, sha: sha256(big) };
    expect(report.kept).toEqual({ ok: true, value: whole });
    expect(report.second).toEqual({ ok: true, value: [whole, whole] });
    expect(report.next).toEqual({ ok: true, value: 200 });
    // The host's own limit for an unread body is 30 seconds.
    expect(report.seconds).toBeLessThan(20);
    expect(heldOpen).toBe(8);
    expect(heldClosed).toBe(8);
  });

  test('memory the host freed after a peak of unread bodies goes back to the system soon after', async () => {
    const host = bridgePage(
      pageScript('released', `
        const base = ${JSON.stringify(base)};
        const pause = (ms) => new Promise((r) => setTimeout(r, ms));
        await pause(2000);
        console.log('VEXLORIN-TEST quiet 1');
        // As many large answers as the host keeps connections to one server,
        // unread: the host reads ahead into each and holds what it read
        // (the peak), until the page lets go of them.
        const held = await Promise.all(Array.from({ length: 8 }, () => hostFetch(base + '/big')));
        await pause(8000);
        await Promise.all(held.map((res) => res.body.cancel()));
      `),
      // The product considers it once a minute.
      { ...trusted(), VEXLORIN_TEST_TRIM_SECONDS: '1' },
    );
    try {
      await host.waitForReport('quiet', 30_000);
      const pid = hostProcess(host.proc.pid!);
      const quiet = resident(pid);
      let peak = quiet;
      const sampling = setInterval(() => (peak = Math.max(peak, resident(pid))), 200);
      try {
        await host.waitForReport('released', 60_000);
      } finally {
        clearInterval(sampling);
      }
      const MiB = 1024 * 1024;
      // Tens of megabytes held at the peak; once they are freed, the next
      // round of the trimming rule gives most of them back.
      expect(peak - quiet).toBeGreaterThan(32 * MiB);
      const fallen = () => resident(pid) < quiet + (peak - quiet) / 2;
      const settled = await waitFor(fallen, 10_000).then(
        () => true,
        () => false,
      );
      expect({ settled, quiet: quiet >> 20, peak: peak >> 20, now: resident(pid) >> 20 }).toMatchObject({ settled: true });
    } finally {
      await host.kill();
    }
  });

  test('a dropped file that becomes shorter while it is sent ends its send at once, with the reason', async () => {
    const dir = join(home.root, 'cut');
    mkdirSync(dir, { recursive: true });
    const file = join(dir, 'video.bin');
    writeFileSync(file, Buffer.alloc(64 << 20, 7));
    const host = bridgePage(pageScript('cut', `
        ${awaitDrop}
        const body = new HostFileBody(drops[0].files[0].upload, false);
        const sent = hostFetch(${JSON.stringify(base)} + '/upload-paused', { method: 'POST', body });
        console.log('VEXLORIN-TEST sending true');
        await call('send', () => sent.then((res) => res.status));
        await call('record', () => B.invoke('plugin:http|upload_file_record', { upload: body.upload }).catch((err) => {
          throw new Error(err.code + ' ' + err.message);
        }));
      `));
    try {
      await dropOnto(host, [file]);
      await host.waitForReport('sending', 30_000);
      // The server holds the body unread, so the host is still sending.
      await waitFor(() => pausedUploads.length > 0, 30_000);
      writeFileSync(file, Buffer.alloc(1 << 20, 7));
      const cut = Date.now();
      pausedUploads.shift()!();
      expect(await host.waitForReport('cut', 40_000)).toEqual({
        send: { ok: false, error: 'TypeError: the file became shorter while it was sent' },
        record: { ok: false, error: 'Error: unavailable the file became shorter while it was sent' },
      });
      expect(Date.now() - cut).toBeLessThan(15_000);
    } finally {
      await host.kill();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('a dropped file is read and sent as it was dropped: replaced afterwards by a link to a private file or by a named pipe, it sends nothing of either and holds nothing up', async () => {
    const dir = join(home.root, 'desktop');
    mkdirSync(dir, { recursive: true });
    const report = join(dir, 'report.txt');
    const piped = join(dir, 'piped.txt');
    const secret = join(dir, 'private.txt');
    const fifo = join(dir, 'fifo');
    writeFileSync(report, 'report bytes\n');
    writeFileSync(piped, 'bytes before the pipe\n');
    writeFileSync(secret, 'private bytes\n');
    execFileSync('mkfifo', [fifo]);
    const swapped = join(home.dataDir, 'swapped');
    const host = bridgePage(pageScript('sent', `
        const base = ${JSON.stringify(base)};
        ${awaitDrop}
        const { files } = drops[0];
        console.log('VEXLORIN-TEST dropped ' + JSON.stringify(files.map((f) => ({ name: f.name, size: f.size, type: f.type }))));
        // The test replaces the files on disk meanwhile.
        while (!(await B.invoke('plugin:fs|exists', { path: ${JSON.stringify(swapped)} }))) await pause(50);
        for (const f of files) {
          await call(f.name, async () => {
            const read = await (await fetch(f.url)).text();
            const res = await hostFetch(base + '/upload', { method: 'POST', body: new HostFileBody(f.upload, false) });
            const { length, sha } = await res.json();
            return { read, sent: { length, sha } };
          });
        }
      `));
    try {
      await dropOnto(host, [report, piped, fifo]);
      // Regular files only: the pipe is not offered.
      expect(await host.waitForReport('dropped', 30_000)).toEqual([
        { name: 'report.txt', size: 13, type: 'text/plain' },
        { name: 'piped.txt', size: 22, type: 'text/plain' },
      ]);
      rmSync(report);
      symlinkSync(secret, report);
      rmSync(piped);
      execFileSync('mkfifo', [piped]);
      mkdirSync(home.dataDir, { recursive: true });
      writeFileSync(swapped, '');
      const digest = (text: string) => ({ length: text.length, sha: sha256(Buffer.from(text)) });
      expect(await host.waitForReport('sent', 30_000)).toEqual({
        'report.txt': { ok: true, value: { read: 'report bytes\n', sent: digest('report bytes\n') } },
        'piped.txt': { ok: true, value: { read: 'bytes before the pipe\n', sent: digest('bytes before the pipe\n') } },
      });
    } finally {
      await host.kill();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
