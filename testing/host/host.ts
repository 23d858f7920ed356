import { spawn, execFileSync, type ChildProcess } from 'node:child_process';
import { lstatSync, mkdtempSync, readdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';

export const repoRoot = resolve(import.meta.dirname, '../..');
export const buildDir = process.env.VEXLORIN_BUILD_DIR ?? join(repoRoot, 'build');

// A session bus configuration without service directories: nothing is
// started on demand (no keyring, no accessibility bus), so a bus without a
// keyring really has no Secret Service and nothing outlives the bus.
const busConfig = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`;

// Writes the configuration into `dir`; returns its path.
export function writeBusConfig(dir: string): string {
  const path = join(dir, 'session-bus.conf');
  writeFileSync(path, busConfig);
  return path;
}

// The bus daemon for dbus-run-session, with its own complaints (such as not
// being allowed to raise its file limit) kept out of the program's output.
export function writeQuietBusDaemon(dir: string): string {
  const path = join(dir, 'quiet-dbus-daemon');
  writeFileSync(path, '#!/bin/sh\nexec dbus-daemon "$@" 2>/dev/null\n', { mode: 0o755 });
  return path;
}

export type HostBinary = 'vexlorin' | 'vexlorin-test-host' | 'vexlorin-fixture-host';

export interface HostHome {
  root: string;
  env: Record<string, string>;
  dataDir: string;
  remove(): void;
}

// A throwaway HOME with its own XDG directories, so a test never touches the
// developer's files.
export function makeHome(): HostHome {
  const root = mkdtempSync(join(tmpdir(), 'vexlorin-host-'));
  const env = {
    HOME: root,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
  };
  return {
    root,
    env,
    dataDir: join(root, 'data', 'com.vexlorin.desktop'),
    // The web view's helper processes may still be writing their caches for a moment.
    remove: () => rmSync(root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }),
  };
}

// Every file under `dirs` (and the directories themselves) that is not the
// user's alone: "path mode" for each file not 0600 and directory not 0700.
export function modesNotOwnerOnly(root: string, dirs: string[]): string[] {
  const out: string[] = [];
  const visit = (path: string) => {
    const st = lstatSync(path);
    if (st.isSymbolicLink()) return;
    const mode = st.mode & 0o7777;
    if (st.isDirectory()) {
      if (mode !== 0o700) out.push(`${relative(root, path)}/ ${mode.toString(8)}`);
      for (const name of readdirSync(path)) visit(join(path, name));
    } else if (mode !== 0o600) {
      out.push(`${relative(root, path)} ${mode.toString(8)}`);
    }
  };
  for (const dir of dirs) visit(join(root, dir));
  return out;
}

export interface LaunchOptions {
  binary: HostBinary;
  display?: string;
  home: HostHome;
  env?: Record<string, string | undefined>;
  page?: string; // test executables: start page path
  script?: string; // test executables: script run in host-served pages
  buildDir?: string; // where the executable lives, when not the default build
  // 'none': the host starts without a session bus, as under ssh -X or in a
  // bare X session, and GLib starts one of its own.
  sessionBus?: 'private' | 'none';
}

export interface RunningHost {
  proc: ChildProcess;
  output(): string;
  // Resolves with the first output line matching `pattern` (after `since`).
  waitForLine(pattern: RegExp, timeoutMs?: number): Promise<RegExpMatchArray>;
  // The JSON payload of the next "VEXLORIN-TEST <json>" line whose tag matches.
  waitForReport<T = Record<string, unknown>>(tag?: string, timeoutMs?: number): Promise<T>;
  exited(timeoutMs?: number): Promise<{ code: number | null; signal: NodeJS.Signals | null }>;
  kill(): Promise<void>;
}

export function launchHost(opts: LaunchOptions): RunningHost {
  const env: Record<string, string> = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    ...opts.home.env,
  };
  // The sanitizer builds' settings reach the host as they were given.
  for (const name of ['ASAN_OPTIONS', 'UBSAN_OPTIONS', 'TSAN_OPTIONS']) {
    const value = process.env[name];
    if (value !== undefined) env[name] = value;
  }
  if (opts.display) env.DISPLAY = opts.display;
  if (opts.page) env.VEXLORIN_TEST_PAGE = opts.page;
  if (opts.script) {
    const path = join(opts.home.root, `injected-${Date.now()}-${Math.random().toString(36).slice(2)}.js`);
    writeFileSync(path, opts.script);
    env.VEXLORIN_TEST_SCRIPT = path;
  }
  for (const [k, v] of Object.entries(opts.env ?? {})) {
    if (v === undefined) delete env[k];
    else env[k] = v;
  }
  // Without a bus of the test's own, the host runs inside a private session
  // bus that ends with it: otherwise GLib would start a bus of its own (and the
  // accessibility bus with it) that outlives the test.
  const program = join(opts.buildDir ?? buildDir, opts.binary);
  const [command, args] =
    env.DBUS_SESSION_BUS_ADDRESS || opts.sessionBus === 'none'
      ? [program, []]
    : [
        'dbus-run-session',
        [`--config-file=${writeBusConfig(opts.home.root)}`, `--dbus-daemon=${writeQuietBusDaemon(opts.home.root)}`, '--', program],
      ];
  // A process group of its own, so that ending the host also ends the web
  // engine's helper processes (and the private bus), which would otherwise go
  // on writing into HOME.
  const proc = spawn(command, args, { env, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  let text = '';
  let consumed = 0;
  const waiters = new Set<() => void>();
  const onData = (chunk: Buffer) => {
    text += chunk.toString('utf8');
    for (const w of [...waiters]) w();
  };
  proc.stdout!.on('data', onData);
  proc.stderr!.on('data', onData);
  const exitPromise = new Promise<{ code: number | null; signal: NodeJS.Signals | null }>((res) => {
    proc.once('exit', (code, signal) => {
      for (const w of [...waiters]) w();
      res({ code, signal });
    });
  });

  const waitForLine = (pattern: RegExp, timeoutMs = 30_000) =>
    new Promise<RegExpMatchArray>((res, rej) => {
      const check = () => {
        const lines = text.slice(consumed).split('\n');
        let offset = consumed;
        for (const line of lines.slice(0, -1)) {
          const m = line.match(pattern);
          offset += line.length + 1;
          if (m) {
            consumed = offset;
            cleanup();
            res(m);
            return;
          }
        }
        if (proc.exitCode !== null || proc.signalCode !== null) {
          cleanup();
          rej(new Error(`host exited before printing ${pattern}; output:\n${text.slice(-4000)}`));
        }
      };
      const timer = setTimeout(() => {
        cleanup();
        rej(new Error(`timed out waiting for ${pattern}; output:\n${text.slice(-4000)}`));
      }, timeoutMs);
      const cleanup = () => {
        clearTimeout(timer);
        waiters.delete(check);
      };
      waiters.add(check);
      check();
    });

  return {
    proc,
    output: () => text,
    waitForLine,
    async waitForReport<T>(tag?: string, timeoutMs?: number) {
      const prefix = tag ? `VEXLORIN-TEST ${tag} ` : 'VEXLORIN-TEST ';
      const escaped = prefix.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
      const m = await waitForLine(new RegExp(`${escaped}(\\{.*\\}|\\[.*\\]|".*"|null|true|false|-?\\d.*)$`), timeoutMs);
      return JSON.parse(m[1]) as T;
    },
    exited: (timeoutMs = 30_000) =>
      Promise.race([
        exitPromise,
        new Promise<never>((_, rej) => setTimeout(() => rej(new Error('host did not exit in time')), timeoutMs)),
      ]),
    async kill() {
      // The whole group, also when the host itself has already exited.
      try {
        process.kill(-proc.pid!, 'SIGKILL');
      } catch {
        // the group is gone
      }
      if (proc.exitCode === null && proc.signalCode === null) await exitPromise;
    },
  };
}

// The host's own process: `pid` or one below it (the host may run under a
// private session bus); 0 when there is none.
export function hostProcess(pid: number): number {
  if (readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('vexlorin')) return pid;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    for (const child of readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean)) {
      const found = hostProcess(Number(child));
      if (found) return found;
    }
  }
  return 0;
}

// The X window ids of top-level windows titled exactly `title`.
export function findWindows(display: string, title: string): string[] {
  try {
    return execFileSync('xdotool', ['search', '--name', `^${title}$`], { env: { ...process.env, DISPLAY: display } })
      .toString()
      .trim()
      .split('\n')
      .filter(Boolean);
  } catch {
    return [];
  }
}

export function xdotool(display: string, ...args: string[]): string {
  return execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display } }).toString().trim();
}

export async function waitFor<T>(fn: () => T | undefined | null | false, timeoutMs = 15_000, stepMs = 100): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('condition not met in time');
    await new Promise((r) => setTimeout(r, stepMs));
  }
}
