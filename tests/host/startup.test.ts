import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { createServer, type Socket } from 'node:net';
import { constants } from 'node:os';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { useDisplayAndHome } from '../../testing/host/display-and-home';
import { findWindows, launchHost, makeHome, waitFor, type HostHome, type LaunchOptions, type RunningHost } from '../../testing/host/host';
import { startXvfb, type Xvfb } from '../../testing/host/xvfb';

const HINTS = [
  '1) Start Vexlorin from the root of the source tree with `scripts/run.sh`, which builds the front end into dist/ first, not with a plain `cmake --build` and a run of the host alone.',
  '2) When working on the front end with `npm run dev`, make sure its development server is reachable at http://localhost:1420.',
  "3) If you're on Linux/WSL, ensure a GUI session is available before launching.",
];
// The processes whose environment has HOME=`home`, with what each was started with.
interface Started {
  pid: number;
  name: string;
  // Its command line, or `[pid]` when it has none.
  command: string;
  environment: string[];
  // The signals it holds (SigBlk of its status), as a mask: bit n - 1 for signal n.
  blocked: bigint;
}
function startedWithHome(home: string): Started[] {
  const found: Started[] = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const environment = readFileSync(`/proc/${pid}/environ`).toString().split('\0');
      if (!environment.includes(`HOME=${home}`)) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const name = status.match(/^Name:\t(.*)$/m)![1];
      const blocked = BigInt(`0x${status.match(/^SigBlk:\t([0-9a-f]+)$/m)![1]}`);
      const command = readFileSync(`/proc/${pid}/cmdline`).toString().replaceAll('\0', ' ').trim() || `[${pid}]`;
      found.push({ pid: Number(pid), name, command, environment, blocked });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return found;
}

// The fixture host on a blank page, which reports `up` once it is shown.
function blankPage(display: string, home: HostHome, more: Partial<LaunchOptions> = {}): RunningHost {
  return launchHost({ binary: 'vexlorin-fixture-host', display, home, page: '/blank.html', script: `console.log('VEXLORIN-TEST up true');`, ...more });
}

// A session bus that takes connections and never says a word, as a bus
// daemon that hangs: the address to give the host, and how many connected.
interface SilentBus {
  address: string;
  connections(): number;
  stop(): Promise<void>;
}
async function silentBus(dir: string): Promise<SilentBus> {
  const path = join(dir, 'silent-bus');
  const sockets = new Set<Socket>();
  let connections = 0;
  const server = createServer((socket) => {
    connections += 1;
    sockets.add(socket);
    socket.on('error', () => undefined);
  });
  await new Promise<void>((resolve) => server.listen(path, resolve));
  return {
    address: `unix:path=${path}`,
    connections: () => connections,
    stop: async () => {
      for (const socket of sockets) socket.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// The fixture host on a blank page (`more` added to its options) in a home of
// its own whose session bus never answers; `body` runs with the host and the
// bus, and all three are ended and removed however it went.
async function onSilentBus(display: string, more: Partial<LaunchOptions>, body: (host: RunningHost, bus: SilentBus) => Promise<void>): Promise<void> {
  const other = makeHome();
  const bus = await silentBus(other.root);
  const host = blankPage(display, other, { ...more, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
  try {
    await body(host, bus);
  } finally {
    await host.kill();
    await bus.stop();
    other.remove();
  }
}

const WSL_HINT = '4) WSL detected. If GUI apps fail, run `wsl --shutdown`, reopen WSL, then retry.';

describe('start-up without a display', () => {
  test.each([
    { name: 'WSL_DISTRO_NAME absent', wsl: undefined, hinted: false },
    { name: 'WSL_DISTRO_NAME empty', wsl: '', hinted: true },
    { name: 'WSL_DISTRO_NAME set', wsl: 'Debian', hinted: true },
  ])('$name: report and exit status 1', async ({ wsl, hinted }) => {
    const home = makeHome();
    try {
      const host = launchHost({
        binary: 'vexlorin',
        home,
        env: { DISPLAY: undefined, WAYLAND_DISPLAY: undefined, WSL_DISTRO_NAME: wsl },
      });
      const { code } = await host.exited();
      expect(code).toBe(1);
      const lines = host.output().split('\n');
      expect(lines[0]).toMatch(/^Vexlorin failed to start: .*display/);
      expect(lines.slice(1, 6)).toEqual(['', 'Troubleshooting:', ...HINTS]);
      expect(lines[6]).toBe(hinted ? WSL_HINT : '');
      expect(host.output().endsWith('\n')).toBe(true);
    } finally {
      home.remove();
    }
  });
});

describe('in a real window', () => {
  let xvfb: Xvfb;
  let home: HostHome;
  useDisplayAndHome((x, h) => ((xvfb = x), (home = h)));

  test('the window opens as defined and the page can use the web platform from the host origin', async () => {
    const first = launchHost({ binary: 'vexlorin-fixture-host', display: xvfb.display, home });
    try {
      const report = await first.waitForReport();
      expect(report).toEqual({
        module: true,
        secure: true,
        dynamicImport: true,
        fetch: true,
        wasm: true,
        subtle: true,
        localStorage: null,
        indexedDB: null,
        evalBlocked: true,
        bridge: true,
      });
      const [win] = await waitFor(() => {
        const w = findWindows(xvfb.display, 'Vexlorin');
        return w.length ? w : null;
      });
      const env = { ...process.env, DISPLAY: xvfb.display };
      const geometry = execFileSync('xwininfo', ['-id', win], { env }).toString();
      expect(geometry).toMatch(/Width: 1280/);
      expect(geometry).toMatch(/Height: 800/);
      // The window tells the window manager it cannot shrink below 940 x 560.
      const hints = execFileSync('xprop', ['-id', win, 'WM_NORMAL_HINTS'], { env }).toString();
      expect(hints).toMatch(/minimum size: 940 by 560/);
      expect(hints).not.toMatch(/maximum size/);
      // The compiled 32 x 32 icon, and nothing larger, is the window's icon.
      const icon = execFileSync('xprop', ['-id', win, '_NET_WM_ICON'], { env }).toString();
      expect(icon.match(/Icon \((\d+) x (\d+)\)/g)).toEqual(['Icon (32 x 32)']);
      // Let the web view's storage reach the disk before the process goes.
      await new Promise((r) => setTimeout(r, 1500));
    } finally {
      await first.kill();
    }

    const second = launchHost({ binary: 'vexlorin-fixture-host', display: xvfb.display, home });
    try {
      const report = await second.waitForReport();
      expect(report.localStorage).toBe('1');
      expect(report.indexedDB).toBe(1);
    } finally {
      await second.kill();
    }
  });

  test('nothing the host started outlives it, whether it closes or is killed', async () => {
    for (const end of ['close', 'kill'] as const) {
      const other = makeHome();
      const host = blankPage(xvfb.display, other);
      try {
        await host.waitForReport('up');
        // Long enough for a bus, the accessibility bus and the keyring to be asked for.
        await new Promise((r) => setTimeout(r, 1500));
        if (end === 'close') {
          host.proc.kill('SIGTERM');
          await host.exited();
        }
      } finally {
        await host.kill();
      }
      // Every process started on the host's behalf carries its HOME.
      const left = await waitFor(() => (startedWithHome(other.root).length === 0 ? true : null), 5_000).catch(() =>
        startedWithHome(other.root).map((p) => p.command),
      );
      expect(left, end).toBe(true);
      other.remove();
    }
  });

  // Under ssh -X or in a bare X session GLib starts a session bus for the
  // host, and the bus starts the accessibility bus and its registry. None of
  // them is the host's: they get the environment and the signals the host was
  // started with, and end with the X session as they should.
  test('without a session bus, the bus programs started for the host get what it was started with', async () => {
    const own = await startXvfb();
    const other = makeHome();
    const helpers = ['dbus-launch', 'dbus-daemon', 'at-spi-bus-laun', 'at-spi2-registr'];
    const ours = () => startedWithHome(other.root).filter((p) => helpers.includes(p.name));
    const host = blankPage(own.display, other, {
      sessionBus: 'none',
      // The toolkit asks for the accessibility bus as on a desktop.
      env: { NO_AT_BRIDGE: undefined, VEXLORIN_PROBE: 'as started' },
    });
    try {
      await host.waitForReport('up');
      const seen = await waitFor(() => {
        const now = ours();
        return ['dbus-daemon', 'at-spi-bus-laun', 'at-spi2-registr'].every((name) => now.some((p) => p.name === name)) && now;
      }, 20_000);
      const termination = (1n << BigInt(constants.signals.SIGHUP - 1)) | (1n << BigInt(constants.signals.SIGINT - 1)) | (1n << BigInt(constants.signals.SIGTERM - 1));
      for (const p of seen) {
        expect(p.environment, p.name).toContain('VEXLORIN_PROBE=as started');
        const names = p.environment.map((entry) => entry.split('=')[0]);
        for (const name of ['GLIBC_TUNABLES', 'JSC_forceRAMSize', 'SSL_CERT_FILE', 'SSL_CERT_DIR']) expect(names, `${p.name} ${name}`).not.toContain(name);
        expect(p.blocked & termination, p.name).toBe(0n);
      }
      // The host's end leaves the session's bus; the session's end takes it.
      host.proc.kill('SIGTERM');
      await host.exited();
      await own.stop();
      const left = await waitFor(() => ours().length === 0, 10_000).catch(() => ours().map((p) => p.name));
      expect(left).toBe(true);
    } finally {
      await host.kill();
      await own.stop();
      // Whatever is left is ended here, not left to the machine.
      for (const p of ours()) {
        try {
          process.kill(p.pid, 'SIGKILL');
        } catch {
          // ended already
        }
      }
      other.remove();
    }
  });

  // A bus daemon that hangs takes connections and never answers them: the
  // host must not wait for it, neither before its window shows nor when the
  // session ends.
  test('a session bus that never answers: the window opens without the keyring and SIGTERM ends the host', async () => {
    const script = `(async () => {
      let outcome;
      try {
        outcome = { ok: true, value: await window.__HOST_BRIDGE__.invoke('get_vault_password') };
      } catch (error) {
        outcome = { ok: false, error: String(error) };
      }
      console.log('VEXLORIN-TEST keyring ' + JSON.stringify(outcome));
    })();`;
    await onSilentBus(xvfb.display, { script }, async (host) => {
      // As without a bus: no keyring, and no wait for one.
      const outcome = await host.waitForReport<{ ok: boolean; error?: string }>('keyring', 20_000);
      expect(outcome.ok).toBe(false);
      expect(outcome.error).toMatch(/^keyring get failed: /);
      expect(outcome.error).not.toMatch(/did not answer/);
      expect(findWindows(xvfb.display, 'Vexlorin')).toHaveLength(1);
      host.proc.kill('SIGTERM');
      await host.exited();
    });
  });

  test('SIGTERM while the host waits for the session bus to answer ends it', async () => {
    await onSilentBus(xvfb.display, {}, async (host, bus) => {
      await waitFor(() => bus.connections() > 0, 15_000, 20);
      host.proc.kill('SIGTERM');
      await host.exited(5_000);
    });
  });

  test('the start-up update check runs once, after the first page has loaded', async () => {
    const other = makeHome();
    const host = blankPage(xvfb.display, other);
    try {
      await host.waitForReport('up');
      // The test executables' update endpoint is a loopback port where nothing listens.
      await host.waitForLine(/^startup update check failed: /);
      const out = host.output();
      expect(out.indexOf('VEXLORIN-TEST up true')).toBeLessThan(out.indexOf('startup update check failed: '));
      await new Promise((r) => setTimeout(r, 500));
      expect(host.output().match(/startup update check failed: /g)).toHaveLength(1);
    } finally {
      await host.kill();
      other.remove();
    }
  });

  test('the product executable serves the built front end and its module script runs', async () => {
    const other = makeHome();
    const host = launchHost({
      binary: 'vexlorin-test-host',
      display: xvfb.display,
      home: other,
      // Reports once the routes have settled (signed out in the host: the login page).
      script: `(function poll(n) {
        const booted = document.documentElement.dataset.booted === 'true';
        if ((booted && document.querySelector('[data-page]')) || n > 200) {
          console.log('VEXLORIN-TEST boot ' + JSON.stringify({ booted, url: location.href }));
        } else setTimeout(() => poll(n + 1), 50);
      })(0);`,
    });
    try {
      const report = await host.waitForReport<{ booted: boolean; url: string }>('boot');
      expect(report).toEqual({ booted: true, url: 'vexlorin://localhost/login' });
    } finally {
      await host.kill();
      other.remove();
    }
  });
});
