#!/usr/bin/env node
// Memory of the whole process tree over a soak: the desktop program (the test
// host and every web-engine process it starts) signed in to an account of N
// joined rooms on the test homeserver, restored from the vault as on every
// later start, with a peer posting a message every 5 s into a few rooms and
// then a quiet phase without traffic.
//
// Every `interval` seconds each process of the tree is sampled: RSS and PSS
// (/proc/PID/smaps_rollup), CPU time, open file descriptors. The page reports
// the WebAssembly memory it holds (the crypto engine) and its DOM size; the
// JavaScript heap is the size after the engine's last full collection
// (JavaScriptCore logs it when JSC_logGC is set; Chromium collects on request).
// Before the account of N rooms, an account of 100 rooms is measured at ready,
// for the growth per room. At the end the web process's mappings are broken
// down (libraries, shared memory, anonymous memory by size, JIT code) with the
// page's IndexedDB contents and the storage on disk.
//
// PSS divides library pages among every process on the machine that maps
// them, so it moves when other WebKit programs start or stop; the anonymous
// share and the count of each physical page once (at the end of each phase)
// do not, and are the figures to compare runs by.
//
// Phases of the N-room run (`minutes` in all): ready (2 min, or a fifth of a
// short run), soak (peer posting), quiet (a third of the run); then, half as
// long as the quiet phase, the same quiet with the window in the background:
// the pointer leaves the window, which under Xvfb without a window manager
// takes the keyboard focus from it, as when the user works in another window.
// A focused window draws what its focused field needs (the desktop program
// shows the caret steadily); one in the background draws nothing.
//
// usage: npx node bench/memory.mjs [rooms=1000] [minutes=10] [interval=30] [options]
//   --chromium            also run the browser build in Chromium (headed, same
//                         display) on the same account, as a second column
//   --column=LABEL:SPEC   also run the host once more with a change, as another
//                         column: SPEC is build=DIR (another build directory)
//                         and/or NAME=VALUE environment settings, comma-separated
//   --small=N             size of the reference account (default 100; 0: skip)
// Build first: scripts/build.sh. The long run: npx node bench/memory.mjs 1000 60.

import '../testing/homeserver/node-ts-hooks.mjs';
import { execFileSync } from 'node:child_process';
import { closeSync, openSync, readdirSync, readFileSync, readlinkSync, readSync, statSync } from 'node:fs';
import { join } from 'node:path';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { Peer } = await import('../testing/peer/peer.ts');
const { startXvfb } = await import('../testing/host/xvfb.ts');
const { makeHome, launchHost } = await import('../testing/host/host.ts');
const { startSessionBus } = await import('../testing/host/secret-service.ts');
const { descendants, gcLog, onLines, sampleTree, wakeupsBetween } = await import('./support/process-tree.mjs');

// ---- arguments -------------------------------------------------------------

const positional = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const flags = process.argv.slice(2).filter((a) => a.startsWith('--'));
const ROOMS = Number(positional[0] ?? 1000);
const MINUTES = Number(positional[1] ?? 10);
const INTERVAL_S = Number(positional[2] ?? 30);
const flag = (name) => flags.find((f) => f === `--${name}` || f.startsWith(`--${name}=`));
const SMALL = Number(flag('small')?.split('=')[1] ?? 100);
const WITH_CHROMIUM = Boolean(flag('chromium'));
const extraColumns = flags
  .filter((f) => f.startsWith('--column='))
  .map((f) => {
    const [label, spec = ''] = f.slice('--column='.length).split(/:(.*)/s);
    const column = { label, buildDir: undefined, env: {} };
    for (const part of spec.split(',').filter(Boolean)) {
      const [k, v] = part.split(/=(.*)/s);
      if (k === 'build') column.buildDir = v;
      else column.env[k] = v;
    }
    return column;
  });
if (!(ROOMS > 0 && MINUTES > 0 && INTERVAL_S > 0)) {
  console.error('usage: npx node bench/memory.mjs [rooms] [minutes] [interval] [--chromium] [--column=LABEL:SPEC] [--small=N]');
  process.exit(2);
}

const MIN = 60_000;
const READY_MS = Math.min(2 * MIN, (MINUTES * MIN) / 5);
const QUIET_MS = (MINUTES * MIN) / 3;
const SOAK_MS = MINUTES * MIN - READY_MS - QUIET_MS;
const BACKGROUND_MS = QUIET_MS / 2;
const POST_EVERY_MS = 5_000;
const LAYOUT_TIMEOUT_MS = 10 * MIN;
const MB = 1024 * 1024;
const mb = (bytes) => (bytes / MB).toFixed(1);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const log = (...a) => console.log(...a);

// ---- where a process's memory lies (/proc/PID/smaps) -----------------------

function mappingClass(path, perms, size, exe) {
  if (path.startsWith('/memfd:') || path.startsWith('/dev/shm') || path.startsWith('/SYSV')) return 'shared memory (memfd, shm)';
  if (path.startsWith('/')) {
    const base = path.split('/').pop();
    if (/\.so(\.|$)/.test(base)) return `library ${base.replace(/\.so.*$/, '')}`;
    if (path === exe) return `program ${base}`;
    return 'other files (fonts, caches, data)';
  }
  if (path === '[heap]') return 'anonymous: malloc heap [heap]';
  if (path.startsWith('[stack')) return 'anonymous: main stack';
  if (path.startsWith('[')) return `kernel ${path}`;
  if (perms.includes('x')) return 'anonymous: executable (JIT code)';
  if (size > 8192 * MB) return 'anonymous: reservations > 8 GiB (JavaScriptCore cages)';
  if (size >= 2048 * MB) return 'anonymous: reservations 2-8 GiB (WebAssembly memory)';
  if (size >= 1024 * MB) return 'anonymous: reservations 1-2 GiB';
  if (size >= 64 * MB) return 'anonymous: mappings 64 MiB - 1 GiB';
  if (size >= MB) return 'anonymous: mappings 1 - 64 MiB';
  return 'anonymous: mappings < 1 MiB';
}

function smapsBreakdown(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, 'utf8');
  } catch {
    return null;
  }
  const classes = new Map();
  let current = null;
  let exe = '';
  try {
    exe = readlinkSync(`/proc/${pid}/exe`);
  } catch {
    // gone, or not ours to read
  }
  for (const line of text.split('\n')) {
    const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \d+\s*(.*)$/);
    if (head) {
      const size = Number(BigInt(`0x${head[2]}`) - BigInt(`0x${head[1]}`));
      const name = mappingClass(head[4].trim(), head[3], size, exe);
      if (!classes.has(name)) classes.set(name, { name, count: 0, rss: 0, pss: 0 });
      current = classes.get(name);
      current.count++;
      continue;
    }
    const m = line.match(/^(Rss|Pss):\s+(\d+) kB/);
    if (m && current) current[m[1].toLowerCase()] += Number(m[2]) * 1024;
  }
  return [...classes.values()].filter((c) => c.rss > 0).sort((a, b) => b.rss - a.rss);
}

/**
 * Bytes of the tree counting each physical page once (PSS shares pages with
 * processes outside the tree, RSS counts shared pages once per process):
 * the distinct page frames of every present page in /proc/PID/pagemap.
 * Needs root to see frame numbers; null otherwise.
 */
function distinctBytes(pids) {
  const frames = new Set();
  const chunk = Buffer.alloc(8 << 20);
  for (const pid of pids) {
    let fd;
    try {
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
      let range = null;
      const ranges = [];
      for (const line of readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
        const head = line.match(/^([0-9a-f]+)-([0-9a-f]+) /);
        if (head) range = head[1].length <= 12 ? [Number.parseInt(head[1], 16), Number.parseInt(head[2], 16)] : null;
        else if (range && line.startsWith('Rss:') && !/\s0 kB/.test(line)) ranges.push(range);
      }
      for (const [start, end] of ranges) {
        for (let page = start / 4096; page < end / 4096;) {
          const count = Math.min(end / 4096 - page, chunk.length / 8);
          const got = readSync(fd, chunk, 0, count * 8, page * 8);
          const words = new Uint32Array(chunk.buffer, chunk.byteOffset, got / 4);
          for (let i = 0; i < words.length; i += 2) {
            const hi = words[i + 1];
            if (hi & 0x80000000) frames.add((hi & 0x7fffff) * 2 ** 32 + words[i]);
          }
          page += count;
        }
      }
    } catch {
      // the process went away
    } finally {
      if (fd !== undefined) closeSync(fd);
    }
  }
  if (frames.size === 1 && frames.has(0)) return null;
  frames.delete(0);
  return frames.size ? frames.size * 4096 : null;
}

function duBytes(dir) {
  let total = 0;
  let entries;
  try {
    entries = readdirSync(dir, { withFileTypes: true });
  } catch {
    return 0;
  }
  for (const e of entries) {
    const p = join(dir, e.name);
    if (e.isDirectory()) total += duBytes(p);
    else if (e.isFile()) total += statSync(p).size;
  }
  return total;
}

// ---- the accounts ----------------------------------------------------------

const hs = await startHomeserver({ tls: true, lifetimeMs: 24 * 60 * MIN });
const alice = hs.seed.user({ username: 'alice' }).userId;
const bob = hs.seed.user({ username: 'bob', password: 'Bench-bob-1!' });

/**
 * An account of `total` joined rooms made by alice: 2% spaces whose channels
 * are sorted into sections, 20% direct messages, the rest channels (two thirds
 * of them inside spaces), one of them encrypted; three messages in each.
 * Bob, the posting peer, is in the first channels, the encrypted one and one DM.
 */
function seedAccount(username, total) {
  const seed = hs.seed;
  const me = seed.user({ username, password: 'Bench-pass-1!' });
  const spaces = Math.max(1, Math.round(total * 0.02));
  const dms = Math.round(total * 0.2);
  const channels = total - spaces - dms;
  const dmIds = [];
  for (let i = 0; i < dms; i++) {
    const id = seed.room({ creator: alice, is_direct: true, invite: [me.userId] });
    seed.join(id, me.userId);
    dmIds.push(id);
  }
  const channelIds = [];
  for (let i = 0; i < channels; i++) {
    const encrypted = i === 0;
    const id = seed.room({
      creator: alice,
      name: encrypted ? 'encrypted channel' : `channel ${i}`,
      preset: encrypted ? 'private_chat' : 'public_chat',
      encrypted,
      members: encrypted ? [] : [me.userId],
      initial_state: [{ type: 'm.room.topic', state_key: '', content: { topic: `Topic ${i}` } }],
    });
    if (encrypted) {
      seed.invite(id, alice, me.userId);
      seed.join(id, me.userId);
    }
    channelIds.push(id);
  }
  const inSpaces = channelIds.slice(0, Math.floor((channels * 2) / 3));
  const perSpace = Math.ceil(inSpaces.length / spaces);
  for (let s = 0; s < spaces; s++) {
    const children = inSpaces.slice(s * perSpace, (s + 1) * perSpace);
    const id = seed.space({ creator: alice, name: `space ${s}`, preset: 'public_chat', members: [me.userId], children });
    const half = children.slice(0, Math.ceil(children.length / 2));
    seed.state(id, alice, 'org.vexlorin.space.categories', {
      categories: [
        { id: 'cat_a', name: 'First', channelIds: half.slice(0, 5) },
        { id: 'cat_b', name: 'Second', channelIds: half.slice(5) },
      ],
      sectionOrder: ['__text', 'cat_a', 'cat_b', '__voice'],
    });
  }
  const encrypted = channelIds[0];
  seed.invite(encrypted, alice, bob.userId);
  seed.join(encrypted, bob.userId);
  // The encrypted room gets its messages from the peer during the soak.
  for (const id of [...dmIds, ...channelIds.slice(1)]) seed.messages(id, alice, 3, 'hello');
  // The room open during the soak: a channel outside the spaces (listed
  // under Home), with a history to show.
  const openRoom = channelIds.length > 1 ? channelIds.at(-1) : null;
  if (openRoom) seed.messages(openRoom, alice, 100, 'history');
  const soakRooms = [...new Set([encrypted, ...channelIds.slice(1, 4), dmIds[0], openRoom].filter(Boolean))];
  for (const id of soakRooms) if (id !== encrypted) seed.join(id, bob.userId, alice);
  return { username, password: 'Bench-pass-1!', userId: me.userId, total, soakRooms, openRoom };
}

// ---- scripts run in the page -----------------------------------------------

// Notes every WebAssembly memory the page makes (the crypto engine's), and
// offers the page's figures and the contents of its IndexedDB databases.
const PROBE = `(() => {
  if (window.__memoryProbe) return;
  const memories = new Set();
  const note = (result) => {
    const instance = result && result.instance ? result.instance : result;
    try { for (const v of Object.values(instance.exports)) if (v instanceof WebAssembly.Memory) memories.add(v); } catch {}
    return result;
  };
  for (const name of ['instantiate', 'instantiateStreaming']) {
    const original = WebAssembly[name];
    if (original) WebAssembly[name] = function (...args) { return original.apply(this, args).then(note); };
  }
  WebAssembly.Instance = new Proxy(WebAssembly.Instance, { construct: (t, a, n) => note(Reflect.construct(t, a, n)) });
  WebAssembly.Memory = new Proxy(WebAssembly.Memory, { construct: (t, a, n) => { const m = Reflect.construct(t, a, n); memories.add(m); return m; } });
  const sizeOf = (v, seen = new Set()) => {
    if (v === null || v === undefined) return 0;
    if (typeof v === 'string') return v.length;
    if (typeof v !== 'object') return 8;
    if (ArrayBuffer.isView(v) || v instanceof ArrayBuffer) return v.byteLength;
    if (seen.has(v)) return 0;
    seen.add(v);
    let n = 0;
    for (const k of Object.keys(v)) n += k.length + sizeOf(v[k], seen);
    return n;
  };
  const req = (r) => new Promise((res, rej) => { r.onsuccess = () => res(r.result); r.onerror = () => rej(r.error); });
  window.__memoryProbe = {
    figures: () => ({
      wasm: [...memories].reduce((s, m) => s + m.buffer.byteLength, 0),
      wasmMemories: memories.size,
      dom: document.getElementsByTagName('*').length,
      rows: document.querySelectorAll('[data-timeline] [data-event-id]').length,
      // What keeps the engine drawing while nothing happens: running animations, and a focused field's caret.
      animations: (document.getAnimations ? document.getAnimations() : [])
        .filter((a) => a.playState === 'running')
        .map((a) => (a.animationName || a.transitionProperty || 'script') + ' on ' + ((a.effect && a.effect.target && (a.effect.target.getAttribute('class') || a.effect.target.tagName)) || '?').slice(0, 80)),
      focus: (() => {
        const el = document.activeElement;
        if (!el) return null;
        const data = [...el.attributes].filter((a) => a.name.startsWith('data-')).map((a) => a.name).slice(0, 3);
        const type = el.getAttribute('type');
        return el.tagName + (type ? '[type=' + type + ']' : '') + (data.length ? ' ' + data.join(' ') : '') + (el.isContentEditable ? ' (editable)' : '') + (document.hasFocus() ? ', document focused' : ', document not focused');
      })(),
    }),
    async indexedDb() {
      const out = {};
      for (const { name } of await indexedDB.databases()) {
        const db = await req(indexedDB.open(name));
        const stores = {};
        for (const store of db.objectStoreNames) {
          const all = await req(db.transaction(store).objectStore(store).getAll());
          stores[store] = { records: all.length, bytes: sizeOf(all) };
        }
        db.close();
        out[name] = stores;
      }
      return out;
    },
  };
})();`;

const SETTINGS = JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 });

const pageHelpers = `
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const until = (test) => new Promise((resolve) => { const tick = () => { const v = test(); v ? resolve(v) : setTimeout(tick, 50); }; tick(); });
  const closeWindow = () => window.__HOST_BRIDGE__.invoke('plugin:window|close', { label: 'main' });
  const signedInStored = () => (localStorage.getItem('vexlorin-auth') || '').includes('"isLoggedIn":true');
`;

// First start: English texts and no first-run wizard; the login page is
// reported, left alone for `settleMs` (the signed-out floor), then used.
const loginScript = (account, settleMs) => `(async () => {
  ${pageHelpers}
  if (!sessionStorage.getItem('seeded')) {
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('vexlorin-settings', ${JSON.stringify(SETTINGS)});
    location.reload();
    return;
  }
  const set = (name, value) => {
    const el = document.querySelector('input[name="' + name + '"]');
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  };
  await until(() => document.querySelector('[data-page="login"] input[name="homeserver"]'));
  report('login-page', {});
  await new Promise((r) => setTimeout(r, ${settleMs}));
  set('homeserver', ${JSON.stringify(hs.url)});
  set('username', ${JSON.stringify(account.username)});
  set('password', ${JSON.stringify(account.password)});
  document.querySelector('button[type="submit"]').click();
  await until(() => document.querySelector('[data-layout]') && signedInStored());
  report('signed-in', {});
  setTimeout(closeWindow, 2000);
})();`;

// Later starts: the restored session; the page's figures every interval, the
// room opened from the channel list after `openRoomAfterMs`, the IndexedDB
// contents once asked for by the time given.
const measureScript = (indexedDbAfterMs, openRoom, openRoomAfterMs) => `${PROBE}
(async () => {
  ${pageHelpers}
  await until(() => document.querySelector('[data-layout]') || document.querySelector('[data-page="login"]'));
  if (document.querySelector('[data-page="login"]')) return report('not-restored', {});
  report('ready', {});
  const openRoom = ${JSON.stringify(openRoom)};
  if (openRoom) setTimeout(async () => {
    (await until(() => document.querySelector('[data-channel-id="' + openRoom + '"] button'))).click();
    await until(() => document.querySelector('[data-timeline="' + openRoom + '"] [data-event-id]'));
    report('room-open', {});
  }, ${openRoomAfterMs});
  const tick = () => report('figures', window.__memoryProbe.figures());
  tick();
  setInterval(tick, ${INTERVAL_S * 1000});
  if (${indexedDbAfterMs} > 0) setTimeout(async () => {
    try { report('indexeddb', await window.__memoryProbe.indexedDb()); } catch (e) { report('indexeddb', { error: String(e) }); }
  }, ${indexedDbAfterMs});
})();`;

// ---- the host tree ---------------------------------------------------------

const xvfb = await startXvfb();
const cleanups = [() => xvfb.stop(), () => hs.stop()];

const REPORT = /VEXLORIN-TEST (\S+) (.*)$/;

// The pointer off every window (the screen's last pixel; the windows are
// smaller and sit at its origin) or back at the screen's centre, where Xvfb
// starts it. Without xdotool the window keeps its focus, and the report says so.
function pointer(where) {
  try {
    const [x, y] = where === 'away' ? [1599, 1199] : [800, 600];
    execFileSync('xdotool', ['mousemove', String(x), String(y)], { env: { ...process.env, DISPLAY: xvfb.display }, stdio: 'ignore' });
  } catch (err) {
    log(`  the pointer could not be moved (${String(err.message).split('\n')[0]}): the window keeps the focus`);
  }
}

async function hostColumn(column, account, opts) {
  const home = makeHome();
  const bus = await startSessionBus(home, { keyring: true });
  const env = { ...bus.env, SSL_CERT_FILE: hs.ca.caCertPath, ...column.env };
  const launch = (script, page, extraEnv = {}) =>
    launchHost({ binary: 'vexlorin-test-host', buildDir: column.buildDir, display: xvfb.display, home, page, script, env: { ...env, ...extraEnv } });
  const result = { label: column.label, rooms: account.total, samples: [] };
  try {
    // First start: the login page (the signed-out floor), then the login.
    const settleMs = opts.loginFloor ? 20_000 : 0;
    const first = launch(loginScript(account, settleMs), '/login');
    try {
      await first.waitForReport('login-page', 120_000);
      if (opts.loginFloor) {
        await sleep(settleMs - 2_000);
        result.loginFloor = sampleTree(descendants(first.proc.pid));
        result.loginFloor.distinct = distinctBytes(result.loginFloor.procs.map((p) => p.pid));
      }
      const t0 = Date.now();
      await first.waitForReport('signed-in', LAYOUT_TIMEOUT_MS);
      log(`  [${column.label}] ${account.total} rooms: signed in and first sync in ${((Date.now() - t0) / 1000).toFixed(0)} s`);
      await first.exited(60_000).catch(() => {});
    } finally {
      await first.kill();
    }

    // The measured start: the session restored from the vault.
    const total = opts.phases.reduce((s, p) => s + p.ms, 0);
    const gc = gcLog();
    let figures = null;
    let indexedDb = null;
    const started = Date.now();
    const openAt = opts.phases.findIndex((p) => p.name === 'soak');
    const openRoomAfterMs = opts.phases.slice(0, Math.max(openAt, 0)).reduce((s, p) => s + p.ms, 0);
    // The IndexedDB dump reads every store (seconds of work in the web and
    // network processes): it is timed from the page's ready mark, while the
    // phases start after the report of it and stretch with every sample, so
    // it waits a minute past their nominal end to stay out of the last one.
    const host = launch(measureScript(opts.breakdown ? total + 60_000 : 0, openAt >= 0 ? account.openRoom : null, openRoomAfterMs), undefined, {
      JSC_logGC: '1',
    });
    onLines(host.proc, (line) => {
      gc.line(line);
      const m = line.match(REPORT);
      if (m?.[1] === 'figures') figures = JSON.parse(m[2]);
      if (m?.[1] === 'indexeddb') indexedDb = JSON.parse(m[2]);
    });
    try {
      const ready = await Promise.race([
        host.waitForReport('ready', LAYOUT_TIMEOUT_MS).then(() => true),
        host.waitForReport('not-restored', LAYOUT_TIMEOUT_MS).then(() => false),
      ]);
      if (!ready) throw new Error(`[${column.label}] the session was not restored`);
      result.startToLayoutS = (Date.now() - started) / 1000;
      log(`  [${column.label}] ${account.total} rooms: restored, main layout after ${result.startToLayoutS.toFixed(0)} s`);
      const sample = () => {
        if (host.proc.exitCode !== null || host.proc.signalCode !== null) {
          throw new Error(
            `[${column.label}] the host ended (${host.proc.exitCode ?? host.proc.signalCode}); its last output:\n${host.output().slice(-3000)}`,
          );
        }
        return {
          ...sampleTree(descendants(host.proc.pid)),
          jsHeap: gc.heap(),
          gcMs: gc.cycleMs(),
          gcFull: gc.fullCollections(),
          gcEden: gc.edenCollections(),
          page: figures,
        };
      };
      await runPhases(column.label, opts.phases, sample, result.samples, opts.onPhase);
      if (opts.breakdown) {
        const web = result.samples.at(-1).procs.find((p) => p.role === 'web');
        result.mappings = {};
        for (const p of result.samples.at(-1).procs) result.mappings[p.role] = smapsBreakdown(p.pid);
        result.fullCollections = gc.fullCollections();
        const deadline = Date.now() + 120_000;
        while (!indexedDb && Date.now() < deadline) await sleep(500);
        result.indexedDb = indexedDb;
        result.storageOnDisk = storageOnDisk(home.dataDir);
        result.webPid = web?.pid;
      }
    } finally {
      await host.kill();
    }
  } finally {
    await bus.stop();
    home.remove();
  }
  return result;
}

function storageOnDisk(dataDir) {
  const out = {};
  let entries;
  try {
    entries = readdirSync(dataDir, { withFileTypes: true });
  } catch {
    return out;
  }
  for (const e of entries) out[e.name] = e.isDirectory() ? duBytes(join(dataDir, e.name)) : statSync(join(dataDir, e.name)).size;
  return out;
}

/** Samples every interval through the phases, at the start of each and at the end. */
async function runPhases(label, phases, sample, into, onPhase) {
  for (const phase of phases) {
    await onPhase?.(phase.name, 'start');
    const end = Date.now() + phase.ms;
    for (;;) {
      into.push(Object.assign(sample(), { phase: phase.name }));
      const left = end - Date.now();
      if (left <= 0) break;
      await sleep(Math.min(INTERVAL_S * 1000, left));
      if (end - Date.now() <= 0) {
        into.push(Object.assign(sample(), { phase: phase.name }));
        break;
      }
    }
    await onPhase?.(phase.name, 'end');
    const s = into.at(-1);
    s.distinct = distinctBytes(s.procs.map((p) => p.pid));
    log(`  [${label}] ${phase.name} done: tree PSS ${mb(s.pss)} MB, RSS ${mb(s.rss)} MB` + (s.jsHeap ? `, JS heap ${mb(s.jsHeap)} MB` : ''));
  }
}

// ---- the Chromium tree -----------------------------------------------------

async function chromiumColumn(account, phases, onPhase) {
  const { chromium } = await import('playwright-core');
  const { serveDist } = await import('../testing/browser/browser.ts');
  const site = await serveDist();
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: false,
    env: { ...process.env, DISPLAY: xvfb.display },
    args: [
      '--no-sandbox',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      '--disable-sync',
      '--disable-quic',
      `--ignore-certificate-errors-spki-list=${hs.ca.spkiSha256}`,
    ],
  });
  const result = { label: 'chromium', rooms: account.total, samples: [] };
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    await context.route(
      (url) => url.hostname !== '127.0.0.1',
      (route) => route.abort('blockedbyclient'),
    );
    await context.addInitScript({
      content: `if (!localStorage.getItem('vexlorin-settings')) localStorage.setItem('vexlorin-settings', ${JSON.stringify(SETTINGS)});\n${PROBE}`,
    });
    const page = await context.newPage();
    await page.goto(`${site.url}/login`);
    await page.waitForSelector('[data-page="login"] input[name="homeserver"]');
    await page.fill('input[name="homeserver"]', hs.url);
    await page.fill('input[name="username"]', account.username);
    await page.fill('input[name="password"]', account.password);
    const t0 = Date.now();
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-layout]', { timeout: LAYOUT_TIMEOUT_MS });
    log(`  [chromium] ${account.total} rooms: signed in and first sync in ${((Date.now() - t0) / 1000).toFixed(0)} s`);
    const cdp = await context.newCDPSession(page);
    const chromiumPids = () =>
      descendants(process.pid).filter((pid) => {
        try {
          return readlinkSync(`/proc/${pid}/exe`).startsWith('/usr/lib/chromium/');
        } catch {
          return false;
        }
      });
    let pending = null;
    const sample = () => {
      const s = sampleTree(chromiumPids());
      // The forced collection and the page's figures come after the memory sample.
      pending = (async () => {
        await cdp.send('HeapProfiler.collectGarbage');
        const heap = await cdp.send('Runtime.getHeapUsage');
        s.jsHeap = heap.usedSize;
        s.page = await page.evaluate(() => window.__memoryProbe.figures());
      })().catch(() => {});
      return s;
    };
    await runPhases(
      'chromium',
      phases,
      () => sample(),
      result.samples,
      async (name, when) => {
        await pending;
        if (name === 'soak' && when === 'start' && account.openRoom) {
          await page.click(`[data-channel-id="${account.openRoom}"] button`);
          await page.waitForSelector(`[data-timeline="${account.openRoom}"] [data-event-id]`);
        }
        await onPhase?.(name, when);
      },
    );
    await pending;
    result.mappings = {};
    for (const p of result.samples.at(-1).procs) {
      if (!result.mappings[p.role] || p.pss > (result.mappings[p.role].pss ?? 0)) result.mappings[p.role] = smapsBreakdown(p.pid);
    }
    result.indexedDb = await page.evaluate(() => window.__memoryProbe.indexedDb()).catch((e) => ({ error: String(e) }));
    await context.close();
  } finally {
    await browser.close();
    await site.close();
  }
  return result;
}

// ---- the peer --------------------------------------------------------------

function poster(peer, rooms) {
  let timer = null;
  let n = 0;
  let failures = 0;
  return {
    start() {
      timer = setInterval(() => {
        const room = rooms[n % rooms.length];
        peer.sendText(room, `soak message ${++n}`).catch(() => failures++);
      }, POST_EVERY_MS);
    },
    stop() {
      clearInterval(timer);
      timer = null;
    },
    sent: () => n,
    failures: () => failures,
  };
}

// ---- the run ---------------------------------------------------------------

const ofPhase = (r, name) => r.samples.filter((s) => s.phase === name);
const lastOf = (r, name) => ofPhase(r, name).at(-1);

/**
 * Least-squares slope of a figure of the tree over time, in bytes per 10
 * minutes: by default its anonymous share, which is what the program itself
 * holds (the files' share moves when other programs map the same libraries).
 */
function slopePer10Min(samples, key = 'pssAnon') {
  if (samples.length < 2) return null;
  const xs = samples.map((s) => (s.at - samples[0].at) / (10 * MIN));
  const ys = samples.map((s) => s[key]);
  const mx = xs.reduce((a, b) => a + b, 0) / xs.length;
  const my = ys.reduce((a, b) => a + b, 0) / ys.length;
  let num = 0;
  let den = 0;
  for (let i = 0; i < xs.length; i++) {
    num += (xs[i] - mx) * (ys[i] - my);
    den += (xs[i] - mx) ** 2;
  }
  return den ? num / den : null;
}

/** CPU share of one core over a phase, the whole tree (processes alive at both ends). */
function cpuShare(samples) {
  if (samples.length < 2) return null;
  const [a, b] = [samples[0], samples.at(-1)];
  const before = new Map(a.procs.map((p) => [p.pid, p.cpuS]));
  let used = 0;
  for (const p of b.procs) if (before.has(p.pid)) used += p.cpuS - before.get(p.pid);
  return used / ((b.at - a.at) / 1000);
}

/** The same by kind of process. */
function cpuShareByRole(samples) {
  if (samples.length < 2) return {};
  const [a, b] = [samples[0], samples.at(-1)];
  const before = new Map(a.procs.map((p) => [p.pid, p.cpuS]));
  const out = {};
  for (const p of b.procs) if (before.has(p.pid)) out[p.role] = (out[p.role] ?? 0) + (p.cpuS - before.get(p.pid)) / ((b.at - a.at) / 1000);
  return out;
}

/** Wake-ups per minute by kind of process (voluntary context switches of all threads). */
function wakeupsByRole(samples) {
  if (samples.length < 2) return {};
  const [a, b] = [samples[0], samples.at(-1)];
  const before = new Map(a.procs.map((p) => [p.pid, p.wakeups]));
  const out = {};
  for (const p of b.procs) {
    if (before.has(p.pid)) out[p.role] = (out[p.role] ?? 0) + wakeupsBetween(before.get(p.pid), p.wakeups) / ((b.at - a.at) / MIN);
  }
  return out;
}

function byRole(sample) {
  const out = {};
  for (const p of sample.procs) {
    out[p.role] ??= { rss: 0, pss: 0, pssAnon: 0, pssFile: 0, count: 0 };
    for (const k of ['rss', 'pss', 'pssAnon', 'pssFile']) out[p.role][k] += p[k];
    out[p.role].count++;
  }
  return out;
}

function printSample(title, s) {
  const roles = byRole(s);
  const parts = Object.entries(roles)
    .sort((a, b) => b[1].pss - a[1].pss)
    .map(([role, v]) => `${role}${v.count > 1 ? ` x${v.count}` : ''} ${mb(v.pss)}/${mb(v.rss)}`);
  log(
    `  ${title.padEnd(28)} tree PSS ${mb(s.pss).padStart(6)} MB (anonymous ${mb(s.pssAnon)}, files ${mb(s.pssFile)}), RSS ${mb(s.rss).padStart(6)} MB, each page once ${s.distinct ? mb(s.distinct) : 'n/a'} MB | PSS/RSS by process: ${parts.join(', ')}` +
      ` | JS heap ${s.jsHeap != null ? `${mb(s.jsHeap)} MB` : 'n/a'}, wasm ${s.page?.wasm != null ? `${mb(s.page.wasm)} MB` : 'n/a'}, DOM ${s.page?.dom ?? 'n/a'} nodes, fds ${s.fds}`,
  );
}

function printBreakdown(r) {
  log(`\nwhere the memory lies, ${r.label}, ${r.rooms} rooms, end of the run (MB; PSS/RSS; mapping count)`);
  for (const [role, classes] of Object.entries(r.mappings ?? {})) {
    if (!classes) continue;
    const libs = classes.filter((c) => c.name.startsWith('library ') || c.name.startsWith('program '));
    const libRss = libs.reduce((s, c) => s + c.rss, 0);
    const libPss = libs.reduce((s, c) => s + c.pss, 0);
    log(`  ${role}: program and libraries ${mb(libPss)}/${mb(libRss)} (RSS not counted by PSS: ${mb(libRss - libPss)})`);
    const top = [...libs.slice(0, 6), ...classes.filter((c) => !libs.includes(c))].sort((a, b) => b.rss - a.rss);
    for (const c of top) if (c.rss >= 0.5 * MB) log(`    ${c.name.padEnd(64)} ${mb(c.pss).padStart(6)}/${mb(c.rss).padStart(6)}  (${c.count})`);
  }
  const s = r.samples.at(-1);
  if (s.jsHeap != null)
    log(
      `  JS heap after the last full collection: ${mb(s.jsHeap)} MB${r.fullCollections != null ? ` (${r.fullCollections} full collections in the run)` : ''}`,
    );
  if (s.page) log(`  WebAssembly memory: ${mb(s.page.wasm)} MB in ${s.page.wasmMemories} memories; DOM ${s.page.dom} elements`);
  if (r.indexedDb) {
    for (const [db, stores] of Object.entries(r.indexedDb)) {
      if (db === 'error') {
        log(`  IndexedDB: ${stores}`);
        continue;
      }
      const total = Object.values(stores).reduce((a, v) => a + v.bytes, 0);
      const list = Object.entries(stores)
        .filter(([, v]) => v.bytes > 0)
        .sort((a, b) => b[1].bytes - a[1].bytes)
        .slice(0, 5)
        .map(([n, v]) => `${n} ${mb(v.bytes)} MB/${v.records}`)
        .join(', ');
      log(`  IndexedDB ${db}: ${mb(total)} MB of values (${list})`);
    }
  }
  if (r.storageOnDisk) {
    const list = Object.entries(r.storageOnDisk)
      .sort((a, b) => b[1] - a[1])
      .map(([n, v]) => `${n} ${mb(v)} MB`)
      .join(', ');
    log(`  web view storage on disk: ${list}`);
  }
}

let exitCode = 0;
try {
  const t0 = Date.now();
  const small = SMALL > 0 ? seedAccount('small', SMALL) : null;
  const accounts = [ROOMS, ...(WITH_CHROMIUM ? [ROOMS] : []), ...extraColumns.map(() => ROOMS)].map((n, i) => seedAccount(`large${i}`, n));
  log(
    `seeded ${accounts.length} account(s) of ${ROOMS}${small ? ` and one of ${SMALL}` : ''} joined rooms in ${((Date.now() - t0) / 1000).toFixed(0)} s`,
  );
  log(
    `phases at ${ROOMS} rooms: ready ${(READY_MS / MIN).toFixed(1)} min, soak ${(SOAK_MS / MIN).toFixed(1)} min (a message every ${POST_EVERY_MS / 1000} s), quiet ${(QUIET_MS / MIN).toFixed(1)} min, quiet with the window in the background ${(BACKGROUND_MS / MIN).toFixed(1)} min; a sample every ${INTERVAL_S} s`,
  );
  log(
    `CPU: ${execFileSync('nproc').toString().trim()} cores, load average at start ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')} (other work on the machine shows in the CPU figures)`,
  );

  const peer = await Peer.start({
    baseUrl: hs.url,
    caCert: hs.ca.caCert,
    userId: bob.userId,
    accessToken: bob.accessToken,
    deviceId: bob.deviceId,
    name: 'bob',
  });
  cleanups.push(() => peer.stop());
  const phases = [
    { name: 'ready', ms: READY_MS },
    { name: 'soak', ms: SOAK_MS },
    { name: 'quiet', ms: QUIET_MS },
    { name: 'background', ms: BACKGROUND_MS },
  ];
  let posting = null;
  const postingFor = (account) => async (name, when) => {
    if (name === 'background') pointer(when === 'start' ? 'away' : 'back');
    if (name !== 'soak') return;
    if (when === 'start') {
      posting = poster(peer, account.soakRooms);
      posting.start();
    } else {
      posting.stop();
      log(`  peer: ${posting.sent()} messages posted, ${posting.failures()} failed`);
    }
  };

  // A run that fails (the host ending, a timeout) is tried once more from a
  // fresh home; a second failure leaves its column out.
  const attempt = async (what, run) => {
    for (let i = 1; ; i++) {
      try {
        return await run();
      } catch (err) {
        posting?.stop();
        log(`  ${what}: failed (attempt ${i}): ${String(err.message).split('\n')[0]}`);
        if (i >= 2) {
          console.error(err.message);
          return null;
        }
      }
    }
  };

  const main = { label: 'host', buildDir: undefined, env: {} };
  let reference = null;
  if (small) {
    reference = await attempt(`host, ${SMALL} rooms`, () => hostColumn(main, small, { phases: [{ name: 'ready', ms: READY_MS }], loginFloor: true }));
  }
  const columns = [
    { kind: 'host', column: main },
    ...(WITH_CHROMIUM ? [{ kind: 'chromium' }] : []),
    ...extraColumns.map((c) => ({ kind: 'host', column: c })),
  ];
  const runs = [];
  for (const [i, c] of columns.entries()) {
    const account = accounts[i];
    const r =
      c.kind === 'chromium'
        ? await attempt('chromium', () => chromiumColumn(account, phases, postingFor(account)))
        : await attempt(c.column.label, () => hostColumn(c.column, account, { phases, breakdown: true, onPhase: postingFor(account) }));
    if (r) runs.push(r);
    else if (i === 0) runs.push(null);
  }
  if (!runs[0]) throw new Error('the program could not be measured');
  runs.splice(0, runs.length, ...runs.filter(Boolean));

  // ---- report ----
  log(`\nfigures (MB), PSS/RSS by process`);
  if (reference?.loginFloor) printSample('host, signed-out login page', reference.loginFloor);
  if (reference) printSample(`host, ${SMALL} rooms, ready`, lastOf(reference, 'ready'));
  for (const r of runs) {
    for (const name of ['ready', 'soak', 'quiet']) printSample(`${r.label}, ${r.rooms} rooms, ${name} end`, lastOf(r, name));
    const soakCpu = cpuShare(ofPhase(r, 'soak'));
    const peak = Math.max(...r.samples.map((s) => s.pss));
    log(`  ${r.label}: peak tree PSS ${mb(peak)} MB; CPU of one core in the soak ${soakCpu != null ? (soakCpu * 100).toFixed(2) : 'n/a'}%`);
    for (const [name, title] of [
      ['quiet', 'quiet, window focused'],
      ['background', 'quiet, window in the background'],
    ]) {
      const quiet = ofPhase(r, name);
      const cpu = cpuShare(quiet);
      const quietByRole = Object.entries(cpuShareByRole(quiet))
        .map(([role, v]) => `${role} ${(v * 100).toFixed(2)}%`)
        .join(', ');
      const [q0, q1] = [quiet[0], quiet.at(-1)];
      const gcShare =
        q0?.gcMs != null && q1
          ? ` of which JavaScriptCore collections ${(((q1.gcMs - q0.gcMs) / (q1.at - q0.at)) * 100).toFixed(2)}%:` +
            ` ${q1.gcFull - q0.gcFull} full and ${q1.gcEden - q0.gcEden} eden in ${((q1.at - q0.at) / MIN).toFixed(1)} min`
          : '';
      log(`  ${r.label}, ${title}: CPU of one core ${cpu != null ? (cpu * 100).toFixed(2) : 'n/a'}% (${quietByRole}${gcShare})`);
      const wakes = Object.entries(wakeupsByRole(quiet))
        .map(([role, v]) => `${role} ${v.toFixed(0)}`)
        .join(', ');
      log(`  ${r.label}, ${title}: wake-ups per minute (voluntary context switches of all threads): ${wakes}`);
      const page = quiet.at(-1)?.page;
      if (page?.animations)
        log(
          `  ${r.label}, ${title}: at its end, running animations: ${page.animations.length ? page.animations.join('; ') : 'none'}; focus on ${page.focus}`,
        );
    }
  }
  for (const r of runs) printBreakdown(r);

  log('\nsamples (minute: tree PSS MB)');
  for (const r of [...(reference ? [reference] : []), ...runs]) {
    const s0 = r.samples[0]?.at ?? 0;
    log(`  ${r.label} ${r.rooms}: ${r.samples.map((s) => `${((s.at - s0) / MIN).toFixed(1)}:${mb(s.pss)}`).join(' ')}`);
  }

  // ---- targets (the program, first column) ----
  const host = runs[0];
  const endOfSoak = lastOf(host, 'soak');
  const quiet = ofPhase(host, 'quiet');
  const growth = slopePer10Min(quiet);
  const growthAll = slopePer10Min(quiet, 'pss');
  const cpu = cpuShare(quiet);
  log('');
  const target = (text, ok) => log(`${text}: ${ok ? 'met' : 'NOT met'}`);
  target(`tree PSS at ${ROOMS} rooms at the end of the soak ${mb(endOfSoak.pss)} MB (target <= 250 MB)`, endOfSoak.pss <= 250 * MB);
  if (growth != null)
    target(
      `tree PSS growth in the quiet phase, anonymous share ${(growth / MB).toFixed(2)} MB per 10 minutes over ${(QUIET_MS / MIN).toFixed(1)} min (with the files' share ${(growthAll / MB).toFixed(2)}; target <= 1 MB)`,
      growth <= MB,
    );
  if (reference) {
    const ratio = lastOf(host, 'ready').pss / lastOf(reference, 'ready').pss;
    const perRoom = (lastOf(host, 'ready').pss - lastOf(reference, 'ready').pss) / (ROOMS - SMALL);
    target(
      `tree PSS at ready, ${ROOMS} rooms / ${SMALL} rooms ${ratio.toFixed(2)} (${(perRoom / 1024).toFixed(0)} KB per room; target <= 2)`,
      ratio <= 2,
    );
  }
  if (cpu != null) target(`CPU of the tree in the quiet phase ${(cpu * 100).toFixed(2)}% of one core (target <= 0.5%)`, cpu <= 0.005);
  const background = cpuShare(ofPhase(host, 'background'));
  if (background != null)
    target(
      `CPU of the tree in the quiet phase with the window in the background ${(background * 100).toFixed(2)}% of one core (target <= 0.5%)`,
      background <= 0.005,
    );
} catch (err) {
  console.error(err);
  exitCode = 1;
} finally {
  for (const c of cleanups.reverse()) {
    try {
      await c();
    } catch {
      // already gone
    }
  }
}
process.exit(exitCode);
