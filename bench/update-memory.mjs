#!/usr/bin/env node
// Peak memory of the desktop host while it downloads and installs an update
// package, under Xvfb against a local HTTPS update server: the host's
// resident set at its peak (VmHWM, read until the installed program is
// started again) for a package just under the size cap, which installs, and
// for a 700 MiB package, which the host refuses once the cap is passed. The
// package goes to a file beside the program as it arrives, so the figure
// stays near the host's resident set before the download. Target: peak
// growth during the download ≤ 64 MiB for either package.
//
// usage: npx node bench/update-memory.mjs [build directory]   (after scripts/build.sh)

import '../testing/homeserver/node-ts-hooks.mjs';
import { chmodSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const { launchHost, makeHome } = await import('../testing/host/host.ts');
const { fakeExecutable, makeUpdateFixtures, startUpdateServer } = await import('../testing/host/update-server.ts');
const { startXvfb } = await import('../testing/host/xvfb.ts');

const BUILD = process.argv[2];
const MiB = 1024 * 1024;
const CAP = 512 * MiB; // the updater's package size cap
const TARGET_MIB = 64;

const PAGE_SCRIPT = `(async () => {
  const report = (tag, value) => console.log('VEXLORIN-TEST ' + tag + ' ' + JSON.stringify(value));
  const call = (command) => window.__HOST_BRIDGE__.invoke(command).then(
    (value) => ({ ok: true, json: JSON.stringify(value) }),
    (error) => ({ ok: false, error: String(error) }));
  await new Promise((r) => setTimeout(r, 2000));
  report('ready', true);
  await new Promise((r) => setTimeout(r, 1000));
  report('check', await call('check_for_updates'));
  report('install', await call('install_update'));
})();`;

// A program of `bytes` bytes: an ELF header and a pattern that does not compress.
function packageOf(bytes) {
  const head = fakeExecutable('release 0.7.0');
  const out = Buffer.allocUnsafe(bytes);
  head.copy(out);
  let x = 2463534242;
  for (let i = head.length; i + 4 <= bytes; i += 4) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    out.writeUInt32LE(x >>> 0, i);
  }
  return out;
}

// The host process itself (below the private bus that launchHost may start).
function hostPid(group) {
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const comm = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      if (Number(fields[2]) === group && comm.startsWith('vexlorin-test')) return Number(name);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

function status(pid, field) {
  try {
    const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm'));
    return m ? Number(m[1]) / 1024 : null;
  } catch {
    return null;
  }
}

const xvfb = await startXvfb();
const fixtures = await makeUpdateFixtures();
const server = await startUpdateServer(fixtures);
const rows = [];
try {
  for (const [label, size] of [
    ['just under the cap', CAP - MiB],
    ['700 MiB', 700 * MiB],
  ]) {
    const scenario = `pkg${size}`;
    const release = packageOf(size);
    const manifest = `/${scenario}/latest.json`;
    server.set(`/${scenario}/vexlorin`, {
      status: 200,
      body: release,
      type: 'application/octet-stream',
      then: () => server.set(manifest, { status: 204 }),
    });
    server.set(manifest, {
      status: 200,
      type: 'application/json',
      body: JSON.stringify({
        version: 'v0.7.0',
        pub_date: '2026-01-01T00:00:00Z',
        platforms: { 'linux-x86_64-bin': { url: server.url(`/${scenario}/vexlorin`), signature: fixtures.key.sign(release) } },
      }),
    });
    const home = makeHome();
    mkdirSync(join(home.root, 'install'));
    const program = join(home.root, 'install', 'vexlorin');
    writeFileSync(program, fakeExecutable('running 0.6.0'));
    chmodSync(program, 0o750);
    const host = launchHost({
      binary: 'vexlorin-test-host',
      buildDir: BUILD,
      display: xvfb.display,
      home,
      script: PAGE_SCRIPT,
      env: {
        SSL_CERT_FILE: fixtures.caFile,
        VEXLORIN_TEST_UPDATE_ENDPOINT: server.url(manifest),
        VEXLORIN_TEST_UPDATER_PUBKEY: fixtures.key.setting,
        VEXLORIN_TEST_UPDATE_TARGET: program,
      },
    });
    try {
      await host.waitForReport('ready', 60_000);
      const pid = hostPid(host.proc.pid);
      if (!pid) throw new Error('host process not found');
      const before = status(pid, 'VmRSS');
      let peak = 0;
      const timer = setInterval(() => {
        const hwm = status(pid, 'VmHWM');
        if (hwm !== null) peak = Math.max(peak, hwm);
      }, 20);
      const started = Date.now();
      const outcome = await Promise.race([
        host.waitForLine(/^update installed, restarting app$/, 600_000).then(() => 'installed'),
        host.waitForReport('install', 600_000).then((r) => (r.ok ? r.json : r.error)),
      ]);
      clearInterval(timer);
      rows.push({ label, size, before, peak, seconds: (Date.now() - started) / 1000, outcome });
    } finally {
      await host.kill();
      home.remove();
    }
  }
} finally {
  await server.close();
  await fixtures.remove();
  await xvfb.stop();
}

let met = true;
for (const r of rows) {
  const growth = r.peak - r.before;
  met &&= growth <= TARGET_MIB;
  console.log(
    `${r.label} (${(r.size / MiB).toFixed(0)} MiB): host RSS before ${r.before.toFixed(0)} MiB, peak ${r.peak.toFixed(0)} MiB ` +
      `(+${growth.toFixed(0)} MiB) in ${r.seconds.toFixed(1)} s: ${r.outcome}`,
  );
}
console.log(`peak growth ≤ ${TARGET_MIB} MiB: ${met ? 'met' : 'NOT met'}`);
process.exit(0);
