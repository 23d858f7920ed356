// Starts the test homeserver as a child process (serve.mjs under the project's Node 22) and
// returns its address, CA and a control client. The child stops with `stop()`, and by itself
// when this process goes away (its standard input closes).

import { spawn } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { ControlClient } from './control-client';

export interface SpawnedHomeserver {
  url: string;
  serverName: string;
  controlToken: string;
  caCertPath: string | null;
  caCert: string | null;
  pid: number;
  control: ControlClient;
  stop(): Promise<void>;
}

const SERVE = fileURLToPath(new URL('./serve.mjs', import.meta.url));

/** `args` as serve.mjs takes them, e.g. `['--tls', '--registration=token']`. */
export async function spawnHomeserver(args: string[] = [], timeoutMs = 20_000): Promise<SpawnedHomeserver> {
  const child = spawn(process.execPath, [SERVE, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout! });
  const first = await new Promise<string>((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGTERM');
      reject(new Error(`Test homeserver did not start within ${timeoutMs} ms`));
    }, timeoutMs);
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`Test homeserver exited with ${code} before starting`));
    });
  });
  const info = JSON.parse(first) as { url: string; controlToken: string; caCertPath: string | null; serverName: string; pid: number };
  const caCert = info.caCertPath ? await readFile(info.caCertPath, 'utf8') : null;
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()));
  return {
    ...info,
    caCert,
    control: new ControlClient(info.url, info.controlToken, { caCert: caCert ?? undefined }),
    stop: async () => {
      if (child.exitCode === null) {
        child.stdin!.end();
        const forced = setTimeout(() => child.kill('SIGKILL'), 5_000);
        await exited;
        clearTimeout(forced);
      }
    },
  };
}
