#!/usr/bin/env node
// Time from process start to the page's `booted` mark in the real window
// under Xvfb, median of N runs (default 5), against the target of 0.8 s. Uses
// the test executable, whose injected script reports as soon as the page's
// module has booted, with the page's own marks for the breakdown: the host and
// the web engine's start (process start to the page's time origin), loading
// the page and its module graph (to the first module's body), the libraries'
// asynchronous set-up (the encryption module's WebAssembly above all), and
// the first render. A private session bus stands in for the desktop's, which
// is already running when a user starts the program: without one, GLib would
// launch a bus and the web engine its accessibility bus on every start.
// For scale, the same runs are made with the fixture host showing a blank
// page (no front end at all): what the host and the web engine take on this
// machine before any of the page's own work.
// usage: node bench/startup.mjs [runs]

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const root = resolve(import.meta.dirname, '..');
const runs = Number(process.argv[2] ?? 5);

function startXvfb() {
  return new Promise((res, rej) => {
    const proc = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1600x1200x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    });
    proc.stdio[3].once('data', (d) => res({ proc, display: `:${d.toString().trim()}` }));
    proc.once('exit', (c) => rej(new Error(`Xvfb exited ${c}`)));
  });
}

// A session bus that starts nothing on demand.
function startBus(dir) {
  const config = join(dir, 'session-bus.conf');
  writeFileSync(
    config,
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`,
  );
  return new Promise((res, rej) => {
    const proc = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
    let text = '';
    proc.stdout.on('data', (d) => {
      text += d;
      const m = text.match(/^(unix:.*)\n/m);
      if (m) res({ proc, address: m[1] });
    });
    proc.once('exit', (c) => rej(new Error(`dbus-daemon exited ${c}`)));
  });
}

async function once(display, bus, blank = false) {
  const home = mkdtempSync(join(tmpdir(), 'vexlorin-bench-'));
  const script = join(home, 'probe.js');
  writeFileSync(
    script,
    `(function poll(){
      if (!${blank} && document.documentElement.dataset.booted !== 'true') return setTimeout(poll, 5);
      const at = (name) => performance.getEntriesByName(name)[0]?.startTime ?? null;
      console.log('VEXLORIN-TEST booted ' + JSON.stringify({
        origin: performance.timeOrigin,
        firstModule: at('boot:first-module'), runtimes: at('boot:runtimes-ready'), booted: at('boot:booted'),
      }));
    })();`,
  );
  const started = process.hrtime.bigint();
  const startedAt = performance.timeOrigin + performance.now();
  const proc = spawn(join(root, 'build', blank ? 'vexlorin-fixture-host' : 'vexlorin-test-host'), [], {
    env: {
      PATH: process.env.PATH,
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: bus,
      HOME: home,
      XDG_DATA_HOME: join(home, 'd'),
      XDG_CACHE_HOME: join(home, 'c'),
      XDG_CONFIG_HOME: join(home, 'f'),
      VEXLORIN_TEST_SCRIPT: script,
      ...(blank ? { VEXLORIN_TEST_PAGE: '/blank.html' } : {}),
      NO_AT_BRIDGE: '1',
    },
    stdio: ['ignore', 'ignore', 'pipe'], // WebKit writes console messages to standard error
  });
  const ms = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error('no boot within 30 s')), 30_000);
    let text = '';
    proc.stderr.on('data', (d) => {
      text += d;
      const m = text.match(/VEXLORIN-TEST booted (\{.*\})\n/);
      if (m) {
        clearTimeout(timer);
        const total = Number(process.hrtime.bigint() - started) / 1e6;
        const marks = JSON.parse(m[1]);
        res({ total, marks: { ...marks, origin: marks.origin - startedAt } });
      }
    });
  });
  proc.kill('SIGKILL');
  await new Promise((r) => proc.once('exit', r));
  // The web engine's processes outlive the host for a moment and may still write there.
  rmSync(home, { recursive: true, force: true, maxRetries: 10 });
  return ms;
}

const { proc, display } = await startXvfb();
const busDir = mkdtempSync(join(tmpdir(), 'vexlorin-bench-bus-'));
const bus = await startBus(busDir);
try {
  const results = [];
  const floor = [];
  const withFloor = existsSync(join(root, 'build', 'vexlorin-fixture-host'));
  for (let i = 0; i < runs; i++) {
    results.push(await once(display, bus.address));
    if (withFloor) floor.push((await once(display, bus.address, true)).total);
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const share = (f) => median(results.map((r) => f(r.marks)));
  const total = median(results.map((r) => r.total));
  console.log(`process start to booted: ${results.map((r) => r.total.toFixed(0)).join(', ')} ms; median ${total.toFixed(0)} ms`);
  console.log(`  host and web engine start (to the page's time origin): ${share((m) => m.origin).toFixed(0)} ms`);
  console.log(`  page and module graph loaded (to the first module):    ${share((m) => m.firstModule).toFixed(0)} ms`);
  console.log(`  libraries' set-up (WebAssembly):                       ${share((m) => m.runtimes - m.firstModule).toFixed(0)} ms`);
  console.log(`  stores and first render (to booted):                   ${share((m) => m.booted - m.runtimes).toFixed(0)} ms`);
  if (withFloor) {
    console.log(
      `  for scale, a blank page in the same host (no front end): ${median(floor).toFixed(0)} ms (${floor.map((t) => t.toFixed(0)).join(', ')})`,
    );
  }
  console.log(`process start to booted ≤ 800 ms (median of ${runs}): ${total.toFixed(0)} ms ${total <= 800 ? 'met' : 'NOT met'}`);
} finally {
  proc.kill();
  bus.proc.kill();
  rmSync(busDir, { recursive: true, force: true });
}
