#!/usr/bin/env node
// An idle signed-in session: the test host signs a user in to the test
// homeserver (HTTPS, its own CA) with N joined rooms (default 100), then is
// left alone for M minutes (default 30) while nothing happens, so the sync
// runs as 30-second long polls through the host's HTTP client. Met when the
// host is still running at the end, its long polls went on through the whole
// idle period (no gap over 90 s), and a message sent afterwards is followed
// by the client's next poll within 10 s.
//
// usage: npx node bench/idle-soak.mjs [minutes] [rooms]
//        (or VEXLORIN_SOAK_MINUTES / VEXLORIN_SOAK_ROOMS; build first: scripts/build.sh;
//        VEXLORIN_BUILD_DIR names another build folder)

import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const buildDir = process.env.VEXLORIN_BUILD_DIR ?? join(root, 'build');
const minutes = Number(process.argv[2] ?? process.env.VEXLORIN_SOAK_MINUTES ?? 30);
const rooms = Number(process.argv[3] ?? process.env.VEXLORIN_SOAK_ROOMS ?? 100);
if (!(minutes > 0) || !Number.isInteger(rooms) || rooms < 1) {
  console.error('usage: npx node bench/idle-soak.mjs [minutes > 0] [rooms >= 1]');
  process.exit(2);
}
const IDLE_MS = Math.round(minutes * 60_000);
const USER = { username: 'soak', password: 'Soak-pass-1!' };
const PEER = { username: 'soakpeer', password: 'Soak-peer-1!' };
const TIMEOUT_MS = 180_000;
const MAX_POLL_GAP_MS = 90_000;
const ANSWER_MS = 10_000;

const cleanups = [];
const home = mkdtempSync(join(tmpdir(), 'vexlorin-bench-soak-'));
cleanups.push(() => rmSync(home, { recursive: true, force: true }));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function lines(proc, onLine) {
  let buf = '';
  const feed = (d) => {
    buf += d;
    let i;
    while ((i = buf.indexOf('\n')) >= 0) {
      onLine(buf.slice(0, i));
      buf = buf.slice(i + 1);
    }
  };
  proc.stdout?.on('data', feed);
  proc.stderr?.on('data', feed);
}

function waitForLine(proc, pattern, what) {
  return new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error(`no ${what} within ${TIMEOUT_MS} ms`)), TIMEOUT_MS);
    lines(proc, (line) => {
      const m = line.match(pattern);
      if (m) {
        clearTimeout(timer);
        res(m);
      }
    });
    proc.once('exit', (code, signal) => rej(new Error(`${what}: process exited (${code ?? signal})`)));
  });
}

function startXvfb() {
  return new Promise((res, rej) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    cleanups.push(() => proc.kill());
    proc.stdio[3].once('data', (d) => res(`:${d.toString().trim()}`));
    proc.once('exit', (c) => rej(new Error(`Xvfb exited ${c}`)));
  });
}

// A session bus that starts nothing on demand, and a fresh keyring on it.
async function startKeyring(env) {
  const config = join(home, 'session-bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  const bus = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  cleanups.push(() => bus.kill());
  const [, address] = await waitForLine(bus, /^(unix:.*)$/, 'bus address');
  const busEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: address };
  const keyring = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: busEnv,
    stdio: ['pipe', 'ignore', 'ignore'],
  });
  cleanups.push(() => keyring.kill());
  keyring.stdin.end('bench-keyring');
  for (let i = 0; i < 200; i++) {
    const r = spawnSync(
      'dbus-send',
      [
        '--session',
        '--print-reply',
        '--dest=org.freedesktop.DBus',
        '/org/freedesktop/DBus',
        'org.freedesktop.DBus.NameHasOwner',
        'string:org.freedesktop.secrets',
      ],
      { env: busEnv },
    );
    if (r.stdout?.toString().includes('boolean true')) return address;
    await sleep(50);
  }
  throw new Error('gnome-keyring-daemon did not appear on the bus');
}

async function startHomeserver() {
  const lifetime = IDLE_MS + 15 * 60_000;
  const proc = spawn(join(root, 'node_modules/.bin/node'), [join(root, 'testing/homeserver/serve.mjs'), '--tls', `--lifetime-ms=${lifetime}`], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  cleanups.push(() => proc.kill());
  const [, json] = await waitForLine(proc, /^(\{.*\})$/, 'homeserver');
  const info = JSON.parse(json);
  const ca = readFileSync(info.caCertPath);
  const control = (method, path, body) =>
    new Promise((res, rej) => {
      const req = request(
        new URL(path, info.url),
        { method, ca, headers: { 'X-Test-Control': info.controlToken, 'Content-Type': 'application/json' } },
        (r) => {
          let text = '';
          r.on('data', (d) => (text += d));
          r.on('end', () => (r.statusCode === 200 ? res(JSON.parse(text)) : rej(new Error(`${method} ${path}: ${r.statusCode} ${text}`))));
        },
      );
      req.on('error', rej);
      req.end(body ? JSON.stringify(body) : undefined);
    });
  return { ...info, control };
}

// Signs in through the login page and reports once the main layout is shown
// and the session is stored. Nothing else: the page is left to itself.
const signIn = (hsUrl) => `
  const set = (name, value) => {
    const el = document.querySelector('input[name="' + name + '"]');
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  (function tryLogin() {
    if (!document.querySelector('input[name="homeserver"]')) return setTimeout(tryLogin, 20);
    set('homeserver', ${JSON.stringify(hsUrl)});
    set('username', ${JSON.stringify(USER.username)});
    set('password', ${JSON.stringify(USER.password)});
    setTimeout(() => document.querySelector('button[type="submit"]').click(), 50);
  })();
  (function poll() {
    const shown = performance.getEntriesByName('session:main-layout').length > 0;
    const stored = (localStorage.getItem('vexlorin-auth') || '').includes('"isLoggedIn":true');
    if (!shown || !stored) return setTimeout(poll, 50);
    console.log('VEXLORIN-TEST signed-in');
  })();`;

function rssMiB(pid) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
    return m ? Number(m[1]) / 1024 : null;
  } catch {
    return null;
  }
}

async function syncsOf(hs, userId, after = 0) {
  const { requests } = await hs.control('GET', `/_test/requests?after=${after}`);
  return requests.filter((q) => q.method === 'GET' && q.path === '/_matrix/client/v3/sync' && q.userId === userId);
}

try {
  const baseEnv = {
    PATH: process.env.PATH,
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    XDG_RUNTIME_DIR: join(home, 'run'),
  };
  mkdirSync(baseEnv.XDG_RUNTIME_DIR, { mode: 0o700 });
  const display = await startXvfb();
  const bus = await startKeyring(baseEnv);
  const hs = await startHomeserver();
  const user = await hs.control('POST', '/_test/users', USER);
  await hs.control('POST', '/_test/users', PEER);
  let shared = null;
  for (let i = 0; i < rooms; i++) {
    const { room_id } = await hs.control('POST', '/_test/rooms', {
      creator: USER.username,
      name: `Room ${i + 1}`,
      members: i === 0 ? [PEER.username] : [],
    });
    shared ??= room_id;
  }

  const script = join(home, 'sign-in.js');
  writeFileSync(script, signIn(hs.url));
  // A process group of its own, so that the web engine's helpers end with it.
  const host = spawn(join(buildDir, 'vexlorin-test-host'), [], {
    env: {
      ...baseEnv,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: bus,
      SSL_CERT_FILE: hs.caCertPath,
      VEXLORIN_TEST_SCRIPT: script,
      VEXLORIN_TEST_PAGE: '/login',
    },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  cleanups.push(() => {
    try {
      process.kill(-host.pid, 'SIGKILL');
    } catch {
      // already gone
    }
  });
  let ended = null;
  host.once('exit', (code, signal) => (ended = { code, signal, at: Date.now() }));
  await waitForLine(host, /VEXLORIN-TEST signed-in/, 'main layout after sign-in');

  // Let the first syncs settle, then nothing happens for the idle period.
  await sleep(5_000);
  const rssBefore = rssMiB(host.pid);
  const idleStart = Date.now();
  const seqStart = (await syncsOf(hs, user.user_id)).at(-1)?.seq ?? 0;
  console.log(`idle soak: ${rooms} joined rooms, ${minutes} min idle, host pid ${host.pid}`);
  while (Date.now() - idleStart < IDLE_MS && !ended) await sleep(Math.min(5_000, IDLE_MS - (Date.now() - idleStart)));
  const rssAfter = rssMiB(host.pid);

  let alive = !ended;
  const idleSyncs = await syncsOf(hs, user.user_id, seqStart);
  const starts = [idleStart, ...idleSyncs.map((q) => q.time), ended?.at ?? Date.now()];
  let longestGap = 0;
  for (let i = 1; i < starts.length; i++) longestGap = Math.max(longestGap, starts[i] - starts[i - 1]);

  let answeredMs = null;
  if (alive) {
    const lastSeq = idleSyncs.at(-1)?.seq ?? seqStart;
    const sentAt = Date.now();
    await hs.control('POST', `/_test/rooms/${encodeURIComponent(shared)}/messages`, { sender: PEER.username, count: 1, prefix: 'soak check' });
    while (Date.now() - sentAt < ANSWER_MS && !ended) {
      const next = (await syncsOf(hs, user.user_id, lastSeq)).find((q) => q.time >= sentAt);
      if (next) {
        answeredMs = next.time - sentAt;
        break;
      }
      await sleep(100);
    }
    alive = !ended;
  }

  const mb = (v) => (v === null ? '?' : v.toFixed(0));
  console.log(`sync long polls during the idle period: ${idleSyncs.length}, longest gap between polls ${(longestGap / 1000).toFixed(0)} s`);
  console.log(`host memory (RSS): ${mb(rssBefore)} MiB after sign-in, ${mb(rssAfter)} MiB after the idle period`);
  if (ended) console.log(`host ended after ${((ended.at - idleStart) / 60_000).toFixed(1)} min idle (code ${ended.code}, signal ${ended.signal})`);
  console.log(`a message after the idle period: ${answeredMs === null ? 'no new poll' : `next poll after ${answeredMs} ms`}`);
  const met = alive && longestGap <= MAX_POLL_GAP_MS && answeredMs !== null;
  console.log(`idle session alive for ${minutes} min: ${met ? 'met' : 'NOT met'}`);
} catch (e) {
  console.error(`idle soak could not measure: ${e.message}`);
  process.exitCode = 1;
} finally {
  for (const c of cleanups.reverse()) {
    try {
      c();
    } catch {
      // already gone
    }
  }
}
