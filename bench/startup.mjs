#!/usr/bin/env node
// Time from process start to the page's first script running in the real
// window under Xvfb, median of N runs (default 5). Uses the test executable,
// whose injected script reports as soon as the page's module has booted.
// usage: node bench/startup.mjs [runs]

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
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

async function once(display) {
  const home = mkdtempSync(join(tmpdir(), 'vexlorin-bench-'));
  const script = join(home, 'probe.js');
  writeFileSync(
    script,
    `(function poll(){ if (document.documentElement.dataset.booted === 'true') console.log('VEXLORIN-TEST booted'); else setTimeout(poll, 5); })();`,
  );
  const started = process.hrtime.bigint();
  const proc = spawn(join(root, 'build', 'vexlorin-test-host'), [], {
    env: {
      PATH: process.env.PATH,
      DISPLAY: display,
      HOME: home,
      XDG_DATA_HOME: join(home, 'd'),
      XDG_CACHE_HOME: join(home, 'c'),
      XDG_CONFIG_HOME: join(home, 'f'),
      VEXLORIN_TEST_SCRIPT: script,
      NO_AT_BRIDGE: '1',
    },
    stdio: ['ignore', 'ignore', 'pipe'], // WebKit writes console messages to standard error
  });
  const ms = await new Promise((res, rej) => {
    const timer = setTimeout(() => rej(new Error('no boot within 30 s')), 30_000);
    let text = '';
    proc.stderr.on('data', (d) => {
      text += d;
      if (text.includes('VEXLORIN-TEST booted')) {
        clearTimeout(timer);
        res(Number(process.hrtime.bigint() - started) / 1e6);
      }
    });
  });
  proc.kill('SIGKILL');
  await new Promise((r) => proc.once('exit', r));
  rmSync(home, { recursive: true, force: true });
  return ms;
}

const { proc, display } = await startXvfb();
try {
  const times = [];
  for (let i = 0; i < runs; i++) times.push(await once(display));
  times.sort((a, b) => a - b);
  console.log(`process start to first page script: ${times.map((t) => t.toFixed(0)).join(', ')} ms`);
  console.log(`median: ${times[Math.floor(times.length / 2)].toFixed(0)} ms`);
} finally {
  proc.kill();
}
