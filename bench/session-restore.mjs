#!/usr/bin/env node
// Time from process start to the main layout for a restored session with 200
// joined rooms, median of N runs (default 5), against the target of 2.0 s,
// with the share spent opening the vault, starting the client and waiting for
// the first sync, and how long after the page's time origin the vault began
// to open.
//
// Setup: the test homeserver over HTTPS (its own CA, given to the host as
// SSL_CERT_FILE), a private D-Bus session bus with gnome-keyring-daemon for
// the vault password, Xvfb. A first start of the test host logs in through the
// login page; every measured start restores that session from the vault.
// usage: npx node bench/session-restore.mjs [runs]   (build first: scripts/build.sh)

import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { readFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const runs = Number(process.argv[2] ?? 5);
const ROOMS = 200;
const USER = { username: 'bench', password: 'Bench-pass-1!' };
const TIMEOUT_MS = 120_000;

const cleanups = [];
const home = mkdtempSync(join(tmpdir(), 'vexlorin-bench-session-'));
cleanups.push(() => rmSync(home, { recursive: true, force: true }));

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
    proc.once('exit', (code) => rej(new Error(`${what}: process exited with ${code}`)));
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
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('gnome-keyring-daemon did not appear on the bus');
}

async function startHomeserver() {
  const proc = spawn(join(root, 'node_modules/.bin/node'), [join(root, 'testing/homeserver/serve.mjs'), '--tls'], {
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

const fillAndSubmit = (hsUrl) => `
  const set = (name, value) => {
    const el = document.querySelector('input[name="' + name + '"]');
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  const form = () => document.querySelector('input[name="homeserver"]');
  (function tryLogin() {
    if (!form()) return setTimeout(tryLogin, 20);
    set('homeserver', ${JSON.stringify(hsUrl)});
    set('username', ${JSON.stringify(USER.username)});
    set('password', ${JSON.stringify(USER.password)});
    setTimeout(() => document.querySelector('button[type="submit"]').click(), 50);
  })();`;

// Reports the session marks once the main layout is shown (and, after a
// login, once the session is stored).
const reportWhenShown = `
  (function poll() {
    const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
    const stored = (localStorage.getItem('vexlorin-auth') || '').includes('"isLoggedIn":true');
    if (at('session:main-layout') === null || !stored) return setTimeout(poll, 10);
    console.log('VEXLORIN-TEST shown ' + JSON.stringify({
      booted: at('boot:booted'), vaultStart: at('session:vault-open:start'), vaultEnd: at('session:vault-open:end'),
      clientEnd: at('session:client-start:end'), mainLayout: at('session:main-layout'),
    }));
  })();`;

// `settleMs`: time left for the web view to write its storage before the host ends.
async function launch(env, script, page, settleMs = 0) {
  const path = join(home, `probe-${Date.now()}.js`);
  writeFileSync(path, script);
  const started = process.hrtime.bigint();
  const proc = spawn(join(root, 'build', 'vexlorin-test-host'), [], {
    env: { ...env, VEXLORIN_TEST_SCRIPT: path, ...(page ? { VEXLORIN_TEST_PAGE: page } : {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  try {
    const [, json] = await waitForLine(proc, /VEXLORIN-TEST shown (\{.*\})/, 'main layout');
    if (settleMs) await new Promise((r) => setTimeout(r, settleMs));
    return { ms: Number(process.hrtime.bigint() - started) / 1e6, marks: JSON.parse(json) };
  } finally {
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
  }
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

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
  await hs.control('POST', '/_test/users', USER);
  for (let i = 0; i < ROOMS; i++) await hs.control('POST', '/_test/rooms', { creator: USER.username, name: `Room ${i + 1}` });
  const env = { ...baseEnv, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: bus, SSL_CERT_FILE: hs.caCertPath };

  await launch(env, fillAndSubmit(hs.url) + reportWhenShown, '/login', 2_000);

  const results = [];
  for (let i = 0; i < runs; i++) results.push(await launch(env, reportWhenShown));
  const total = median(results.map((r) => r.ms));
  const share = (f) => median(results.map((r) => f(r.marks)));
  const vault = share((m) => m.vaultEnd - m.vaultStart);
  const client = share((m) => m.clientEnd - m.vaultEnd);
  const sync = share((m) => m.mainLayout - m.clientEnd);
  console.log(`restored session, ${ROOMS} joined rooms, ${runs} runs`);
  console.log(`process start to main layout: ${results.map((r) => r.ms.toFixed(0)).join(', ')} ms; median ${total.toFixed(0)} ms`);
  console.log(`  vault opening:  ${vault.toFixed(0)} ms`);
  console.log(`  client start:   ${client.toFixed(0)} ms`);
  console.log(`  first sync:     ${sync.toFixed(0)} ms`);
  console.log(`  page booted:    ${share((m) => m.booted).toFixed(0)} ms after the page's time origin`);
  console.log(`  booted to the vault opening: ${share((m) => m.vaultStart - m.booted).toFixed(0)} ms`);
  console.log(`process start to main layout ≤ 2000 ms (median of ${runs}): ${total.toFixed(0)} ms ${total <= 2000 ? 'met' : 'NOT met'}`);
} finally {
  for (const c of cleanups.reverse()) {
    try {
      c();
    } catch {
      // already gone
    }
  }
}
