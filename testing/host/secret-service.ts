import { spawn, spawnSync, type ChildProcess } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { makeHome, writeBusConfig, type HostHome } from './host';

// A private D-Bus session bus for one test, optionally with a Secret Service:
// gnome-keyring-daemon with a fresh keyring under the test's HOME, unlocked
// from standard input. The developer's own bus and keyring are never used.
export interface SessionBus {
  env: { DBUS_SESSION_BUS_ADDRESS: string };
  // Runs secret-tool on this bus; its standard output, with standard error
  // after it when asked (`search` writes the attributes there).
  secretTool(args: string[], input?: string, withStderr?: boolean): string;
  // Stops the keyring daemon (SIGSTOP): the Secret Service keeps its name on
  // the bus but never answers, until `resumeKeyring`.
  pauseKeyring(): void;
  // Locks the keyring's login collection (the default one); only a prompt
  // could unlock it, and this bus has no prompter.
  lockKeyring(): void;
  resumeKeyring(): void;
  stop(): Promise<void>;
}

// The session lives as long as `cat` reads standard input; closing it ends
// the keyring and the bus.
const sessionScript = String.raw`
keyring=
if [ "$START_KEYRING" = 1 ]; then
  printf '%s' "$KEYRING_UNLOCK" | gnome-keyring-daemon --foreground --unlock --components=secrets >"$KEYRING_LOG" 2>&1 &
  keyring=$!
  echo "KEYRING $keyring"
  for _ in $(seq 200); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
      break
    fi
    sleep 0.05
  done
fi
echo "BUS $DBUS_SESSION_BUS_ADDRESS"
cat >/dev/null
if [ -n "$keyring" ]; then kill "$keyring"; wait "$keyring"; fi
`;

export async function startSessionBus(home: HostHome, opts: { keyring: boolean }): Promise<SessionBus> {
  const runtimeDir = join(home.root, 'run');
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const config = writeBusConfig(home.root);
  const env = {
    PATH: process.env.PATH ?? '/usr/bin:/bin',
    LANG: 'C.UTF-8',
    ...home.env,
    XDG_RUNTIME_DIR: runtimeDir,
    START_KEYRING: opts.keyring ? '1' : '0',
    KEYRING_UNLOCK: 'test-keyring-unlock',
    KEYRING_LOG: join(home.root, 'keyring.log'),
  };
  const proc: ChildProcess = spawn('dbus-run-session', [`--config-file=${config}`, '--', 'bash', '-c', sessionScript], {
    env,
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  proc.stderr!.on('data', (c: Buffer) => (stderr += c.toString()));
  const exited = new Promise<void>((resolve) => proc.once('exit', () => resolve()));
  let keyringPid: number | undefined;
  const address = await new Promise<string>((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`session bus did not start in 15 s: ${stderr}`)), 15_000);
    proc.stdout!.on('data', (chunk: Buffer) => {
      text += chunk.toString();
      const pid = text.match(/^KEYRING (\d+)$/m);
      if (pid) keyringPid = Number(pid[1]);
      const m = text.match(/^BUS (\S+)$/m);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    proc.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`dbus-run-session exited with ${code}: ${stderr}`));
    });
  });
  const busEnv = { DBUS_SESSION_BUS_ADDRESS: address };
  let paused = false;
  const resumeKeyring = () => {
    if (keyringPid !== undefined && paused) process.kill(keyringPid, 'SIGCONT');
    paused = false;
  };
  return {
    env: busEnv,
    secretTool(args, input, withStderr = false) {
      const run = spawnSync('secret-tool', args, { env: { ...env, ...busEnv }, input: input ?? '', timeout: 15_000 });
      if (run.status !== 0) throw new Error(`secret-tool ${args.join(' ')} failed: ${run.stderr}`);
      return run.stdout.toString() + (withStderr ? run.stderr.toString() : '');
    },
    pauseKeyring() {
      if (keyringPid === undefined) throw new Error('this bus has no keyring');
      process.kill(keyringPid, 'SIGSTOP');
      paused = true;
    },
    resumeKeyring,
    lockKeyring() {
      const run = spawnSync(
        'dbus-send',
        ['--session', '--print-reply', '--dest=org.freedesktop.secrets', '/org/freedesktop/secrets',
          'org.freedesktop.Secret.Service.Lock', 'array:objpath:/org/freedesktop/secrets/collection/login'],
        { env: { ...env, ...busEnv }, timeout: 15_000 },
      );
      if (run.status !== 0) throw new Error(`locking the keyring failed: ${run.stderr}`);
    },
    async stop() {
      // A stopped daemon would not end.
      resumeKeyring();
      proc.stdin!.end();
      const timer = setTimeout(() => proc.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(timer);
    },
  };
}

/** A home with a session bus of its own: `remove()` stops the bus and removes the home. */
export interface HomeWithBus {
  home: HostHome;
  bus: SessionBus;
  remove(): Promise<void>;
}

/** A fresh home and a session bus of its own, with an unlocked keyring on it unless `keyring` is false. */
export async function homeWithBus({ keyring = true }: { keyring?: boolean } = {}): Promise<HomeWithBus> {
  const home = makeHome();
  const bus = await startSessionBus(home, { keyring });
  return {
    home,
    bus,
    async remove() {
      await bus.stop();
      home.remove();
    },
  };
}
