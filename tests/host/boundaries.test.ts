import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import type { IncomingMessage, ServerResponse } from 'node:http';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import { createTestCa, type TestCa } from '../../testing/tls/test-ca';
import { findWindows, hostProcess, launchHost, makeHome, waitFor, xdotool, type HostHome, type RunningHost } from '../../testing/host/host';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';

// What a page may do to the host: the host's own pages within limits, and a
// page of another origin (an https server on the loopback address with a
// test CA) shown in the window, which gets nothing.

const TOKEN = 'a5'.repeat(24);
const MiB = 1024 * 1024;

// Shared by the page scripts: `within` settles a promise into a plain
// outcome, or "timeout"; `post` sends a script message as a page can;
// `deep(n)` is n nested arrays as JSON text.
const HELPERS = `
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const within = (promise, ms) => Promise.race([
    Promise.resolve(promise).then((value) => ({ ok: true, value }), (err) => ({ ok: false, error: String(err && err.message || err) })),
    new Promise((resolve) => setTimeout(() => resolve('timeout'), ms)),
  ]);
  const post = (text) => within(window.webkit.messageHandlers.vexlorin.postMessage(text), 60000);
  const deep = (n) => '['.repeat(n) + ']'.repeat(n);
`;

// The window follows navigations to other origins only with this switch of
// the test hosts: the tests that show what such a page could still reach.
const FOREIGN = { VEXLORIN_TEST_FOREIGN_PAGES: '1' };

type Outcome = { ok: boolean; value?: unknown; error?: string } | 'timeout';

// Peak resident memory of the host process started as `pid`, in bytes.
function peakMemory(pid: number): number {
  const host = hostProcess(pid);
  return Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${host}/status`, 'utf8'))![1]) * 1024;
}

interface Remote {
  url(path: string): string;
  // Answers `path` with an HTML page running `script` after the helpers.
  page(path: string, script: string): void;
  route(path: string, handler: (req: IncomingMessage, res: ServerResponse) => void): void;
  close(): void;
}

async function startRemote(ca: TestCa): Promise<Remote> {
  const routes = new Map<string, (req: IncomingMessage, res: ServerResponse) => void>();
  const server: Server = createServer({ key: ca.key, cert: ca.cert }, (req, res) => {
    const handler = routes.get((req.url ?? '/').split('?')[0]);
    if (handler) handler(req, res);
    else res.writeHead(404).end();
  });
  const port = await new Promise<number>((resolve) =>
    server.listen(0, '127.0.0.1', () => resolve((server.address() as { port: number }).port)),
  );
  return {
    url: (path) => `https://127.0.0.1:${port}${path}`,
    page(path, script) {
      routes.set(path, (_, res) => {
        res.writeHead(200, { 'content-type': 'text/html' });
        res.end(`<!doctype html><html><body><script>${HELPERS}\n${script}</script></body></html>`);
      });
    },
    route: (path, handler) => routes.set(path, handler),
    close: () => server.closeAllConnections?.() ?? server.close(),
  };
}

describe('pages and the host', () => {
  let xvfb: Xvfb;
  let ca: TestCa;
  let remote: Remote;
  const homes: HostHome[] = [];

  beforeAll(async () => {
    xvfb = await startXvfb();
    ca = await createTestCa();
    remote = await startRemote(ca);
  });
  afterAll(async () => {
    remote?.close();
    await xvfb?.stop();
    await ca?.cleanup();
    for (const h of homes) h.remove();
  });

  // A fresh home and the fixture host on `page`, trusting the remote server.
  function start(page: string, script: string, env: Record<string, string> = {}, downloads?: string): RunningHost {
    const home = makeHome();
    homes.push(home);
    if (downloads) {
      mkdirSync(join(home.root, 'config'), { recursive: true });
      writeFileSync(join(home.root, 'config', 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
    }
    return launchHost({
      binary: 'vexlorin-fixture-host',
      display: xvfb.display,
      home,
      page,
      script: `(async () => {${HELPERS}\n${script}\n})();`,
      env: { VEXLORIN_TEST_TRUST_CERT: ca.certPath, VEXLORIN_TEST_BRIDGE_TOKEN: TOKEN, ...env },
    });
  }

  // A folder of its own, removed with the homes.
  function folder(): string {
    const home = makeHome();
    homes.push(home);
    return home.root;
  }

  test('a host page: calls too deep or too large are refused before they are decoded; the largest upload passes', async () => {
    const downloads = folder();
    const host = start(
      'bridge.html',
      `
      const B = window.__HOST_BRIDGE__;
      const call = (args) => '{"t":"${TOKEN}","c":"plugin:app|version","a":' + args + '}';
      // The binary road as the bridge writes it: header length, header, bytes.
      const bulk = async (head, body, token) => {
        const text = new TextEncoder().encode(head);
        const frame = new Uint8Array(4 + text.length + body.length);
        new DataView(frame.buffer).setUint32(0, text.length, true);
        frame.set(text, 4);
        frame.set(body, 4 + text.length);
        const res = await fetch('/__bridge/invoke', { method: 'POST', headers: { 'X-Vexlorin-Token': token }, body: frame });
        return res.status + ' ' + await res.text();
      };
      const out = {};
      out.deepMessage = await post(call(deep(200000)));
      out.nestedMessage = await post(call(deep(63)));
      out.deepBulk = await within(bulk(call('{"b":{"$body":[0,1]},"d":' + deep(200000) + '}'), new Uint8Array(1), '${TOKEN}'), 60000);
      out.bulkWithoutToken = await within(bulk(call('{"b":{"$body":[0,1]}}'), new Uint8Array(1), 'guess'), 60000);
      out.bulkTooLarge = await within(B.invoke('plugin:app|version', new Uint8Array(${129 * MiB})), 60000);
      const upload = new Uint8Array(${100 * MiB});
      upload[upload.length - 1] = 7;
      out.largestUpload = await within(B.invoke('plugin:fs|write_file', upload,
        { headers: { path: encodeURIComponent(${JSON.stringify(join(downloads, 'upload.bin'))}) } }), 60000);
      out.after = await within(B.invoke('plugin:app|version'), 5000);
      // A call text longer than the host reads: refused before the engine copies it into the host.
      console.log('VEXLORIN-TEST long-message-start true');
      await new Promise((resolve) => setTimeout(resolve, 500));
      out.longMessage = await within(B.invoke('plugin:app|version', { s: 'x'.repeat(${200 * MiB}) }), 60000);
      report('limits', out);
      `,
      {},
      downloads,
    );
    try {
      const invalid = { ok: false, error: 'invalid bridge message' };
      await host.waitForReport('long-message-start', 85_000);
      const before = peakMemory(host.proc.pid!);
      const limits = await host.waitForReport('limits', 85_000);
      expect(peakMemory(host.proc.pid!) - before).toBeLessThan(50 * MiB);
      expect(limits).toEqual({
        deepMessage: invalid,
        // An answer comes back as the marked text of the engine's error reply.
        nestedMessage: { ok: false, error: '\u0001j"0.6.0"' },
        deepBulk: { ok: true, value: '400 invalid bridge message' },
        bulkWithoutToken: { ok: true, value: '400 invalid bridge message' },
        bulkTooLarge: { ok: false, error: "the call's body is too large" },
        largestUpload: { ok: true, value: null },
        after: { ok: true, value: '0.6.0' },
        longMessage: invalid,
      });
      expect(statSync(join(downloads, 'upload.bin')).size).toBe(100 * MiB);
    } finally {
      await host.kill();
    }
  }, 90_000);

  test('only host pages load in the window and its frames: a followed web link goes to the opener, the rest is refused', async () => {
    const hits: string[] = [];
    for (const path of ['/sent', '/replaced', '/framed-away', '/popup', '/clicked'])
      remote.route(path, (_, res) => {
        hits.push(path);
        res.writeHead(200, { 'content-type': 'text/html' }).end('<p>elsewhere</p>');
      });
    const host = start(
      'blank.html',
      `
      const link = document.createElement('a');
      link.href = ${JSON.stringify(remote.url('/clicked'))};
      link.textContent = 'away';
      link.style.cssText = 'position:fixed;left:0;top:0;width:300px;height:300px;display:block';
      document.body.append(link);
      const frames = ['data:text/html,<script>parent.postMessage(1, "*")</script>', 'about:blank#x', ${JSON.stringify(remote.url('/framed-away'))}];
      for (const src of frames) {
        const frame = document.createElement('iframe');
        frame.src = src;
        document.body.append(frame);
      }
      window.addEventListener('message', () => report('framed', true));
      window.open(${JSON.stringify(remote.url('/popup'))});
      location.href = ${JSON.stringify(remote.url('/sent'))};
      await new Promise((resolve) => setTimeout(resolve, 1000));
      location.replace(${JSON.stringify(remote.url('/replaced'))});
      await new Promise((resolve) => setTimeout(resolve, 1000));
      location.href = 'data:text/html,<p>x</p>';
      await new Promise((resolve) => setTimeout(resolve, 1000));
      report('stayed', location.href);
      link.addEventListener('click', () => setTimeout(() => report('after-click', location.href), 1500));
      `,
      { VEXLORIN_TEST_OPENER: 'report' },
    );
    try {
      expect(await host.waitForReport('stayed', 30_000)).toBe('vexlorin://localhost/blank.html');
      const win = await waitFor(() => findWindows(xvfb.display, 'Vexlorin')[0]);
      xdotool(xvfb.display, 'mousemove', '--window', win, '100', '100');
      xdotool(xvfb.display, 'click', '1');
      expect(await host.waitForReport('after-click', 30_000)).toBe('vexlorin://localhost/blank.html');
      await waitFor(() => /^VEXLORIN-OPENER /m.test(host.output()), 10_000);
      const opened = host
        .output()
        .split('\n')
        .filter((l) => l.startsWith('VEXLORIN-OPENER '));
      expect(opened).toEqual([`VEXLORIN-OPENER ${remote.url('/clicked')}`]);
      // Nothing was requested from the other origin, the followed link included.
      expect(hits).toEqual([]);
      expect(host.output()).not.toMatch(/VEXLORIN-TEST framed/);
    } finally {
      await host.kill();
    }
  }, 90_000);

  test('the bridge keeps its token from page script that replaces built-ins', async () => {
    const host = start(
      'bridge.html',
      `
      const B = window.__HOST_BRIDGE__;
      // Taken before anything is replaced: the replacements call through these.
      const apply = Reflect.apply;
      const ownKeys = Reflect.ownKeys;
      const describe = Object.getOwnPropertyDescriptor;
      const define = Object.defineProperty;
      const isView = ArrayBuffer.isView;
      const hasInstance = Function.prototype[Symbol.hasInstance];
      const NativePromise = Promise;
      const decoder = new TextDecoder();
      const decode = TextDecoder.prototype.decode;
      const bufferLength = describe(ArrayBuffer.prototype, 'byteLength').get;
      const getPrototype = Object.getPrototypeOf;
      // Objects of plain data (what a call is made of), not the page's DOM.
      const plain = [null, Object.prototype, Array.prototype];
      const seen = [];
      let looking = false;
      // Everything a replacement is handed (its receiver and arguments), as
      // text: strings, and the bytes of buffers and views, a few levels deep.
      const grab = (value, depth = 0) => {
        if (looking && depth === 0) return;
        looking = true;
        try {
          if (typeof value === 'string') seen[seen.length] = value;
          else if (value && typeof value === 'object' && apply(isView, ArrayBuffer, [value])) seen[seen.length] = apply(decode, decoder, [value]);
          else if (value && typeof value === 'object' && (() => { try { apply(bufferLength, value, []); return true; } catch { return false; } })())
            seen[seen.length] = apply(decode, decoder, [new Uint8Array(value)]);
          else if (value && typeof value === 'object' && depth < 4 && plain.includes(getPrototype(value)))
            for (const k of ownKeys(value)) { try { grab(value[k], depth + 1); } catch {} }
        } finally {
          if (depth === 0) looking = false;
        }
      };
      const undo = [];
      const replace = (target, name, descriptor) => {
        const old = describe(target, name);
        define(target, name, { configurable: true, ...descriptor });
        undo[undo.length] = () => (old ? define(target, name, old) : delete target[name]);
      };
      const wrap = (target, name) => {
        const original = target[name];
        replace(target, name, { writable: true, value: function (...args) { grab(this); grab(args); return apply(original, this, args); } });
      };
      const wrapGetter = (target, name) => {
        const { get, set } = describe(target, name);
        replace(target, name, { get() { grab(this); return apply(get, this, []); }, set });
      };
      const typed = Object.getPrototypeOf(Uint8Array.prototype);
      // The methods the bridge calls while it runs, and their neighbours.
      for (const [target, names] of [
        [TextEncoder.prototype, ['encode']],
        [Uint8Array.prototype, ['set']],
        [DataView.prototype, ['setUint32']],
        [Function.prototype, ['call', 'apply', 'bind']],
        [JSON, ['stringify', 'parse']],
        [Object, ['freeze', 'keys', 'create', 'getPrototypeOf']],
        [Object.prototype, ['hasOwnProperty']],
        [Array, ['isArray']],
        [Array.prototype, ['push', Symbol.iterator]],
        [ArrayBuffer, ['isView']],
        [Reflect, ['apply']],
        [Promise, ['reject', 'resolve']],
        [Promise.prototype, ['then', 'catch', 'finally']],
        [String.prototype, ['slice', 'indexOf', 'startsWith', 'charCodeAt']],
        [Map.prototype, ['get', 'set', 'has']],
        [Set.prototype, ['add', 'delete', 'has', 'forEach', Symbol.iterator]],
        [WeakSet.prototype, ['add', 'has']],
        [Response.prototype, ['text', 'arrayBuffer', 'json']],
        [Headers.prototype, ['get']],
        [window, ['fetch', 'atob', 'String']],
        [Uint8Array, typeof Uint8Array.fromBase64 === 'function' ? ['fromBase64'] : []],
      ]) for (const name of names) wrap(target, name);
      // Getters of the prototypes, and the instanceof hook of the constructors.
      for (const [target, names] of [
        [typed, ['byteLength', 'byteOffset', 'buffer']],
        [ArrayBuffer.prototype, ['byteLength']],
        [DataView.prototype, ['byteLength', 'byteOffset', 'buffer']],
        [Response.prototype, ['ok', 'headers', 'status']],
      ]) for (const name of names) wrapGetter(target, name);
      replace(Promise.prototype, 'constructor', { get() { grab(this); return NativePromise; } });
      for (const C of [ArrayBuffer, Uint8Array, DataView, Object, Array, Function, Promise, String, Map, Set])
        replace(C, Symbol.hasInstance, { value(v) { grab(v); grab(this); return apply(hasInstance, this, [v]); } });
      // Inherited accessors for every name the bridge writes or reads.
      for (const name of ['toJSON', 'then', 'signal', 'referrer', 'mode', 'window', 't', 'c', 'a', 'h', '$body', '$bytes', 'method', 'cache', 'headers', 'body', 'content-type', 'X-Vexlorin-Token', 'x-vexlorin-token', Symbol.iterator, Symbol.toPrimitive])
        replace(Object.prototype, name, { get() { grab(this); return undefined; }, set(v) { grab(this); grab(v); } });
      const out = {};
      out.message = await within(B.invoke('plugin:app|version'), 10000);
      out.refused = await within(B.invoke('plugin:os|hostname'), 10000);
      out.binary = await within(B.invoke('plugin:fs|exists', new Uint8Array([1, 2, 3]), { headers: { x: 'y' } }), 10000);
      out.binaryRefused = await within(B.invoke('plugin:os|hostname', { d: new DataView(new ArrayBuffer(4)), b: new ArrayBuffer(2) }), 10000);
      out.event = await within(new NativePromise((resolve) => {
        const stop = B.listen('token-test', (e) => { stop(); resolve(e.payload.b.length); });
        B.invoke('plugin:event|emit', { event: 'token-test', payload: { b: new Uint8Array([1, 2]) } });
      }), 10000);
      while (undo.length) undo.pop()();
      out.leaked = seen.some((text) => text.includes('${TOKEN}'));
      out.looked = seen.length > 0;
      report('token', out);
      `,
    );
    try {
      const out = await host.waitForReport<Record<string, unknown>>('token', 30_000);
      expect(out).toMatchObject({
        message: { ok: true, value: '0.6.0' },
        refused: { ok: false, error: 'Command plugin:os|hostname not allowed by ACL' },
        // The host got the binary call and read its (missing) arguments.
        binary: { ok: false, error: 'missing path' },
        binaryRefused: { ok: false, error: 'Command plugin:os|hostname not allowed by ACL' },
        event: { ok: true, value: 2 },
        leaked: false,
        looked: true,
      });
    } finally {
      await host.kill();
    }
  }, 60_000);

  test('a page of another origin: its calls are refused small and its requests never reach the host', async () => {
    const body = 96 * MiB;
    let before = 0;
    let after = 0;
    let host: RunningHost | undefined;
    remote.route('/mark-before', (_, res) => {
      before = peakMemory(host!.proc.pid!);
      res.end();
    });
    remote.route('/mark-after', (_, res) => {
      after = peakMemory(host!.proc.pid!);
      res.end();
    });
    remote.page(
      '/calls.html',
      `(async () => {
        const out = { bridge: typeof window.__HOST_BRIDGE__ };
        out.deep = await post('{"t":"guess","c":"plugin:app|version","a":' + deep(200000) + '}');
        out.large = await post('{"c":"plugin:app|version","a":"' + 'x'.repeat(1 << 20) + '"}');
        out.small = await post('{"c":"plugin:app|version","a":{}}');
        await fetch('/mark-before');
        out.bulk = await within(fetch('vexlorin://localhost/__bridge/invoke', { method: 'POST', mode: 'no-cors', body: new Uint8Array(${body}) }).then((r) => r.type), 60000);
        await fetch('/mark-after');
        report('remote', out);
      })();`,
    );
    host = start('bridge.html', `location.href = ${JSON.stringify(remote.url('/calls.html'))};`, FOREIGN);
    try {
      expect(await host.waitForReport('remote', 85_000)).toEqual({
        bridge: 'undefined',
        deep: { ok: false, error: 'invalid bridge message' },
        large: { ok: false, error: 'invalid bridge message' },
        small: { ok: false, error: 'Command plugin:app|version not allowed by ACL' },
        bulk: { ok: false, error: 'Load failed' },
      });
      // The body was not held by the host process at all.
      expect(after - before).toBeLessThan(body / 4);
    } finally {
      await host.kill();
    }
  }, 90_000);

  test('camera, microphone, location and notifications: granted to host pages only', async () => {
    const ask = `
      const media = await navigator.mediaDevices.getUserMedia({ audio: true, video: true })
        .then((stream) => stream.getTracks().length, (err) => err.name);
      const place = await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
        () => resolve('position'), (e) => resolve(e.code === e.PERMISSION_DENIED ? 'denied' : 'not denied'), { timeout: 5000 }));
      const result = { media, location: place };
    `;
    remote.page(
      '/ask.html',
      `document.body.style.minHeight = '100vh';
      (async () => {
        ${ask}
        document.addEventListener('click', async () => {
          result.notification = (await within(Notification.requestPermission(), 10000)).value;
          report('remote', result);
        }, { once: true });
        report('remote-ready', true);
      })();`,
    );
    const host = start(
      'blank.html',
      `${ask}
      report('local', result);
      location.href = ${JSON.stringify(remote.url('/ask.html'))};`,
      { VEXLORIN_TEST_MOCK_CAPTURE: '1', ...FOREIGN },
    );
    try {
      expect(await host.waitForReport('local')).toEqual({ media: 2, location: 'not denied' });
      await host.waitForReport('remote-ready');
      const win = await waitFor(() => findWindows(xvfb.display, 'Vexlorin')[0]);
      xdotool(xvfb.display, 'mousemove', '--window', win, '200', '200');
      xdotool(xvfb.display, 'click', '1');
      expect(await host.waitForReport('remote')).toEqual({ media: 'NotAllowedError', location: 'denied', notification: 'denied' });
    } finally {
      await host.kill();
    }
  }, 90_000);

  test('a FIFO and a stalling update server hold neither page loads nor file calls', async () => {
    let stalled = 0;
    remote.route('/stall/latest.json', (_, res) => {
      stalled += 1;
      // A byte now and then: each read succeeds, the answer never ends.
      res.writeHead(200, { 'content-type': 'application/json', 'content-length': '1000' });
      const timer = setInterval(() => res.write(' '), 1000);
      res.on('close', () => clearInterval(timer));
    });
    const downloads = folder();
    const fifo = join(downloads, 'pipe');
    execFileSync('mkfifo', [fifo]);
    const host = start(
      'bridge.html',
      `
      const B = window.__HOST_BRIDGE__;
      const path = ${JSON.stringify(fifo)};
      const out = {};
      // More calls than the runtime has workers.
      out.reads = await Promise.all([1, 2, 3, 4, 5].map(() => within(B.invoke('plugin:fs|read_file', { path }), 10000)));
      out.readText = await within(B.invoke('plugin:fs|read_text_file', { path }), 10000);
      out.write = await within(B.invoke('plugin:fs|write_file', new Uint8Array([1]), { headers: { path: encodeURIComponent(path) } }), 10000);
      out.exists = await within(B.invoke('plugin:fs|exists', { path }), 10000);
      // More update checks than the runtime has workers, all waiting for the update server.
      for (let i = 0; i < 4; i++) B.invoke('check_for_updates').catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, 1500));
      out.asset = await within(fetch('/data.json').then((r) => r.json()), 10000);
      out.module = await within(import(new URL('/lazy.js', location.href).href).then((m) => m.value), 10000);
      out.fileCalls = await within(Promise.all([1, 2, 3, 4, 5].map(() => B.invoke('plugin:fs|exists', { path }))), 5000);
      report('busy', out);
      `,
      { SSL_CERT_FILE: ca.caCertPath, VEXLORIN_TEST_UPDATE_ENDPOINT: remote.url('/stall/latest.json') },
      downloads,
    );
    try {
      const notRegular = { ok: false, error: `${fifo}: not a regular file` };
      const report = await host.waitForReport<Record<string, Outcome | Outcome[]>>('busy', 60_000);
      expect(report).toEqual({
        reads: [notRegular, notRegular, notRegular, notRegular, notRegular],
        readText: notRegular,
        write: notRegular,
        exists: { ok: true, value: true },
        asset: { ok: true, value: { ok: true } },
        module: { ok: true, value: 42 },
        fileCalls: { ok: true, value: [true, true, true, true, true] },
      });
      // The start-up check and one flight that the page's four checks share.
      expect(stalled).toBe(2);
    } finally {
      await host.kill();
    }
  }, 90_000);

  test('no <base> in host pages; another page can neither frame nor load them', async () => {
    remote.page(
      '/framing.html',
      `(async () => {
        const out = {};
        const frame = document.createElement('iframe');
        frame.src = 'vexlorin://localhost/framed.html';
        out.frame = await new Promise((resolve) => {
          frame.onload = () => resolve('load');
          setTimeout(() => resolve('no load'), 5000);
          document.body.append(frame);
        });
        const img = new Image();
        out.image = await new Promise((resolve) => {
          img.onload = () => resolve('load');
          img.onerror = () => resolve('error');
          img.src = 'vexlorin://localhost/logo.png';
        });
        out.fetch = await within(fetch('vexlorin://localhost/data.json', { mode: 'no-cors' }).then((r) => r.type), 10000);
        // Documents without an origin of their own, inside this page, try too.
        const inner = '<iframe src="vexlorin://localhost/framed.html"></iframe>';
        const nested = [
          (f) => { f.srcdoc = inner; },
          (f) => { f.src = 'data:text/html,' + encodeURIComponent(inner); },
          (f) => { f.src = URL.createObjectURL(new Blob([inner], { type: 'text/html' })); },
          (f) => { f.sandbox = 'allow-scripts'; f.srcdoc = inner; },
        ];
        for (const set of nested) {
          const f = document.createElement('iframe');
          set(f);
          document.body.append(f);
        }
        // Time for a framed script to report, had it run.
        await new Promise((resolve) => setTimeout(resolve, 2000));
        report('remote', out);
      })();`,
    );
    const host = start(
      'blank.html',
      `
      const res = await fetch('/framed.html');
      const policy = res.headers.get('content-security-policy') || '';
      const violations = [];
      document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
      const base = document.createElement('base');
      base.href = ${JSON.stringify(remote.url('/'))};
      document.head.append(base);
      await new Promise((resolve) => setTimeout(resolve, 200));
      report('local', {
        frameOptions: res.headers.get('x-frame-options'),
        baseInPolicy: policy.includes("base-uri 'none'"),
        baseURI: document.baseURI,
        resolved: new URL('x.js', document.baseURI).href,
        violations,
      });
      location.href = ${JSON.stringify(remote.url('/framing.html'))};
      `,
      FOREIGN,
    );
    try {
      expect(await host.waitForReport('local')).toEqual({
        frameOptions: 'DENY',
        baseInPolicy: true,
        baseURI: 'vexlorin://localhost/blank.html',
        resolved: 'vexlorin://localhost/x.js',
        violations: ['base-uri'],
      });
      expect(await host.waitForReport('remote')).toEqual({
        frame: 'no load',
        image: 'error',
        fetch: { ok: false, error: 'Load failed' },
      });
      expect(host.output()).not.toMatch(/VEXLORIN-TEST framed/);
    } finally {
      await host.kill();
    }
  });
});
