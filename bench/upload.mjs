#!/usr/bin/env node
// Attachment upload in the desktop host under Xvfb, signed in for real on the
// test homeserver over HTTPS: a 100 MiB file dragged from the desktop (a file
// on disk, as a file manager offers it) onto the composer of an encrypted room
// and sent from the tray (read, encrypted and uploaded by the host, the
// message posted), next to the web view's own fetch POST of a plaintext of the
// same size to the same media endpoint, in one run.
// Target: the composer's throughput at least 0.5x of the plain POST.
//
// Also the peak resident set (RSS, sampled every 100 ms from /proc) of the
// host and of the web process while the composer sends, beside their RSS at
// the press (the page holds the dropped file's bytes by then).
//
// usage: npx node bench/upload.mjs [runs=1]      (after scripts/build.sh)
//        BENCH_TRACE=1 also lists the requests the composer's send made.

import '../testing/homeserver/node-ts-hooks.mjs';
import { randomFillSync } from 'node:crypto';
import { closeSync, openSync, readdirSync, readFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { launchHost, makeHome, waitFor, xdotool } = await import('../testing/host/host.ts');
const { dragFilesOnto } = await import('../testing/host/drag.ts');
const { startSessionBus } = await import('../testing/host/secret-service.ts');
const { startXvfb } = await import('../testing/host/xvfb.ts');
const { pageHelpers, signInSteps } = await import('../testing/host/page-script.ts');

const RUNS = Number(process.argv[2] ?? 1);
const SIZE = 100 * 1024 * 1024;
const TARGET = 0.5;
const PRODUCT_CSP =
  "default-src 'self'; connect-src 'self' https://* wss://*; img-src 'self' https://* data: blob:; " +
  "media-src 'self' blob: mediastream:; style-src 'self' 'unsafe-inline'; script-src 'self' 'wasm-unsafe-eval'; " +
  "frame-ancestors 'none'; form-action 'self'; base-uri 'none'";

const [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000, uploadSizeLimit: 128 * 1024 * 1024 })]);
const home = makeHome();
const bus = await startSessionBus(home, { keyring: true });

const password = 'Bench-pass-1!';
const me = hs.seed.user({ username: 'uploader', password });
const bob = hs.seed.user({ username: 'bob' }).userId;
const carol = hs.seed.user({ username: 'carol' }).userId;
const room = hs.seed.room({
  creator: bob,
  name: 'Encrypted uploads',
  preset: 'public_chat',
  members: [me.userId, carol],
  initial_state: [{ type: 'm.room.encryption', state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } }],
});
// A token of its own for the plain POST, so the page's session is left alone.
const plainToken = hs.seed.login(me.userId).accessToken;

const script = `(async () => {
  ${pageHelpers(300_000)}
  try {
    ${signInSteps(hs.url, 'uploader', password)}
    const entry = await until('the room in the channel list', () => document.querySelector('[data-channel-id="${room}"] button'));
    entry.click();
    await until('the composer', () => document.querySelector('[data-drop-zone]'));

    // Not compressible, like most files that size.
    const bytes = new Uint8Array(${SIZE});
    for (let i = 0; i < bytes.length; i += 65536) crypto.getRandomValues(bytes.subarray(i, i + 65536));
    const out = { composer: [], plain: [], startedAt: [] };
    for (let run = 0; run < ${RUNS}; run++) {
      const file = new File([bytes], 'plain-' + run + '.bin', { type: 'application/octet-stream' });
      // The bench drags the file on disk onto the composer.
      const box = document.querySelector('[data-drop-zone]').getBoundingClientRect();
      report('zone-' + run, { x: box.left + box.width / 2, y: box.top + box.height / 2 });
      await until('the file in the tray', () => document.querySelector('[data-pending-file="big-' + run + '.bin"]'));
      const started = performance.now();
      out.startedAt.push(Date.now());
      document.querySelector('[data-send-uploads]').click();
      await until('the tray to empty', () => {
        const error = document.querySelector('[data-upload-error]');
        if (error) throw new Error('upload failed: ' + error.textContent);
        return !document.querySelector('[data-pending-file]');
      });
      out.composer.push(performance.now() - started);
      out.endedAt = (out.endedAt ?? []).concat(Date.now());

      const t0 = performance.now();
      const res = await fetch(${JSON.stringify(hs.url)} + '/_matrix/media/v3/upload?filename=plain-' + run + '.bin', {
        method: 'POST',
        headers: { Authorization: 'Bearer ${plainToken}', 'Content-Type': 'application/octet-stream' },
        body: file,
      });
      const body = await res.json();
      if (!res.ok || !body.content_uri) throw new Error('plain upload answered ' + res.status);
      out.plain.push(performance.now() - t0);
    }
    // Where the composer's time goes, step by step on the same bytes: the
    // page reading the file, the encryption, the request's body read back,
    // the bytes' way over the bridge into the host (the call is dropped before
    // anything is sent), and the host's HTTP client sending them.
    const steps = {};
    const time = async (name, fn) => {
      const t = performance.now();
      const value = await fn();
      steps[name] = Math.round(performance.now() - t);
      return value;
    };
    const file = new File([bytes], 'steps.bin', { type: 'application/octet-stream' });
    const plain = await time('file.arrayBuffer', () => file.arrayBuffer());
    await time('file.stream() into one buffer', async () => {
      const all = new Uint8Array(file.size);
      let at = 0;
      for (const reader = file.stream().getReader(); ; ) {
        const { done, value } = await reader.read();
        if (done) break;
        all.set(value, at);
        at += value.length;
      }
      return all;
    });
    await time('FileReader', () => new Promise((resolve, reject) => {
      const reader = new FileReader();
      reader.onload = () => resolve(reader.result);
      reader.onerror = () => reject(reader.error);
      reader.readAsArrayBuffer(file);
    }));
    const subtle = crypto.subtle;
    const key = await subtle.generateKey({ name: 'AES-CTR', length: 256 }, true, ['encrypt', 'decrypt']);
    const cipher = await time('AES-CTR encrypt', () => subtle.encrypt({ name: 'AES-CTR', counter: new Uint8Array(16), length: 64 }, key, plain));
    await time('SHA-256 digest', () => subtle.digest('SHA-256', cipher));
    const blob = new Blob([cipher], { type: 'application/octet-stream' });
    const body = await time('Request(blob).arrayBuffer', () => new Request('https://example.invalid/', { method: 'POST', body: blob }).arrayBuffer());
    const bridge = window.__HOST_BRIDGE__;
    const uploadUrl = ${JSON.stringify(hs.url)} + '/_matrix/media/v3/upload?filename=steps.bin';
    const headers = [['authorization', 'Bearer ${plainToken}'], ['content-type', 'application/octet-stream']];
    const rid = await time('bridge call with the bytes', () => bridge.invoke('plugin:http|fetch', { clientConfig: { method: 'POST', url: uploadUrl, headers, data: new Uint8Array(body) } }));
    await bridge.invoke('plugin:http|fetch_cancel', { rid });
    await time('host fetch, whole', async () => {
      const id = await bridge.invoke('plugin:http|fetch', { clientConfig: { method: 'POST', url: uploadUrl, headers, data: new Uint8Array(body) } });
      const head = await bridge.invoke('plugin:http|fetch_send', { rid: id });
      if (head.status !== 200) throw new Error('host fetch answered ' + head.status);
      await bridge.invoke('plugin:http|fetch_cancel_body', { rid: head.rid });
    });
    out.steps = steps;
    report('bench', out);
  } catch (e) {
    report('failed', String((e && e.message) || e) + ' ' + document.body.innerText.slice(0, 300));
  }
})();`;

const host = launchHost({
  binary: 'vexlorin-test-host',
  display: xvfb.display,
  home,
  page: '/login',
  env: {
    ...bus.env,
    SSL_CERT_FILE: hs.ca.caCertPath,
    // The web view's own fetch reaches the homeserver too: its certificate is
    // trusted, and its port admitted besides the product's policy.
    VEXLORIN_TEST_TRUST_CERT: hs.ca.certPath,
    VEXLORIN_TEST_CSP: PRODUCT_CSP.replace("connect-src 'self'", `connect-src 'self' ${new URL(hs.url).origin}`),
  },
  script,
});

// The host's process tree, sampled: resident sets by role.
const ROLES = [
  ['host', /^vexlorin/],
  ['web', /^WebKitWebProces/],
  ['network', /^WebKitNetworkPr/],
];
function treeRss(root) {
  const parent = new Map();
  const comm = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      comm.set(Number(name), stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')));
    } catch {
      // gone meanwhile
    }
  }
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 20; p = parent.get(p) ?? 0, hops++) if (p === root) return true;
    return false;
  };
  const out = {};
  for (const [pid, name] of comm) {
    const role = ROLES.find(([, re]) => re.test(name))?.[0];
    if (!role || !inTree(pid)) continue;
    try {
      const kb = Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m)?.[1] ?? 0);
      out[role] = (out[role] ?? 0) + kb / 1024;
    } catch {
      // gone meanwhile
    }
  }
  return out;
}
const samples = [];
const sampler = setInterval(() => samples.push({ at: Date.now(), rss: treeRss(host.proc.pid) }), 100);

// The files dragged onto the composer, random like most files that size.
function writeRandomFile(path) {
  const fd = openSync(path, 'w');
  const piece = Buffer.alloc(1 << 20);
  for (let left = SIZE; left > 0; left -= piece.length) writeSync(fd, randomFillSync(piece), 0, Math.min(piece.length, left));
  closeSync(fd);
}

let status = 1;
try {
  const failed = host.waitForReport('failed', 30_000 + RUNS * 600_000).then((e) => {
    throw new Error(`the page failed: ${JSON.stringify(e)}`);
  });
  for (let run = 0; run < RUNS; run++) {
    const at = await Promise.race([host.waitForReport(`zone-${run}`, 120_000), failed]);
    const path = join(home.root, `big-${run}.bin`);
    writeRandomFile(path);
    const win = await waitFor(() => xdotool(xvfb.display, 'search', '--onlyvisible', '--pid', String(host.proc.pid)).split('\n')[0]);
    const ended = await dragFilesOnto(xvfb.display, [path], win, at.x, at.y);
    if (ended !== 'done') throw new Error(`the drag ended: ${ended}`);
  }
  const report = await Promise.race([host.waitForReport('bench', 30_000 + RUNS * 600_000), failed]);
  // The message that points to the upload was posted, encrypted.
  const posted = hs.requestsTo('PUT', `/_matrix/client/v3/rooms/${room}/send/m.room.encrypted/*`).length;
  const mib = SIZE / 1024 / 1024;
  const rate = (ms) => mib / (ms / 1000);
  const best = (xs) => Math.min(...xs);
  const composer = rate(best(report.composer));
  const plain = rate(best(report.plain));
  const ratio = composer / plain;
  console.log(`100 MiB file in an encrypted room, best of ${RUNS}; encrypted messages posted: ${posted}`);
  console.log(`  composer (dropped file: encrypt, upload, post):   ${best(report.composer).toFixed(0)} ms, ${composer.toFixed(1)} MiB/s`);
  console.log(`  web view's own fetch POST of the plaintext:        ${best(report.plain).toFixed(0)} ms, ${plain.toFixed(1)} MiB/s`);
  // Where the composer's time goes, from the server's log (same clock): until
  // the encrypted body has arrived, then until the message is posted.
  const start = report.startedAt[report.composer.indexOf(best(report.composer))];
  const up = hs.requests.find((r) => r.method === 'POST' && r.path.endsWith('/media/v3/upload') && r.time >= start);
  const put = hs.requests.find((r) => r.method === 'PUT' && r.path.includes('/send/m.room.encrypted/') && r.time >= start);
  if (up && put) console.log(`  of which: encrypt and upload ${up.time - start} ms, post ${put.time - up.time} ms`);
  const bestRun = report.composer.indexOf(best(report.composer));
  const during = samples.filter((x) => x.at >= report.startedAt[bestRun] && x.at <= report.endedAt[bestRun]);
  const atPress = samples.filter((x) => x.at < report.startedAt[bestRun]).at(-1);
  for (const [role] of ROLES) {
    const peak = Math.max(...during.map((x) => x.rss[role] ?? 0));
    if (peak > 0)
      console.log(`  peak RSS while sending, ${role.padEnd(7)} ${peak.toFixed(0)} MiB (at the press ${(atPress?.rss[role] ?? 0).toFixed(0)} MiB)`);
  }
  for (const [name, ms] of Object.entries(report.steps)) console.log(`  step: ${name.padEnd(30)} ${String(ms).padStart(6)} ms`);
  if (process.env.BENCH_TRACE && up && put) {
    for (const r of hs.requests.filter((q) => q.time >= start && q.time <= put.time && !q.path.endsWith('/sync')))
      console.log(`    ${r.time - start} ms ${r.method} ${r.path}`);
  }
  console.log(`upload throughput ratio: ${ratio.toFixed(2)} (target ≥ ${TARGET}) ${ratio >= TARGET ? 'met' : 'NOT met'}`);
  status = 0;
} catch (err) {
  console.error(String((err && err.message) || err));
  console.error(host.output().slice(-3000));
} finally {
  clearInterval(sampler);
  await host.kill();
  await bus.stop();
  await xvfb.stop();
  await hs.stop();
  home.remove();
}
process.exit(status);
