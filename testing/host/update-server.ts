import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createTestCa, type TestCa } from '../tls/test-ca';

// A test CA with a certificate for the loopback names, minisign key pairs
// (the minisign tool) and an HTTPS server on 127.0.0.1 whose answers the test
// sets per path.

export interface UpdateFixtures {
  dir: string;
  caFile: string;
  tls: TestCa;
  key: SigningKey;
  stranger: SigningKey;
  remove(): Promise<void>;
}

export interface SigningKey {
  // The updater setting's form: base64 of the public-key file.
  setting: string;
  // base64 of the signature file for `bytes`, as release manifests carry it,
  // signed for `release` (the trusted comment names it).
  sign(bytes: Buffer, legacy?: boolean, release?: string): string;
}

export async function makeUpdateFixtures(): Promise<UpdateFixtures> {
  const tls = await createTestCa();
  const dir = mkdtempSync(join(tmpdir(), 'vexlorin-updates-'));
  const remove = async () => {
    rmSync(dir, { recursive: true, force: true });
    await tls.cleanup();
  };
  const run = (cmd: string, args: string[]) => execFileSync(cmd, args, { cwd: dir, stdio: 'pipe' });

  let signed = 0;
  const makeKey = (name: string): SigningKey => {
    run('minisign', ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`]);
    return {
      setting: readFileSync(join(dir, `${name}.pub`)).toString('base64'),
      sign(bytes, legacy = false, release = '0.7.0') {
        const file = join(dir, `${name}-signed-${++signed}`);
        writeFileSync(file, bytes);
        run('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', `${name}.key`, '-m', file, '-t', `vexlorin ${release}`]);
        return readFileSync(`${file}.minisig`).toString('base64');
      },
    };
  };
  try {
    return { dir, caFile: tls.caCertPath, tls, key: makeKey('release'), stranger: makeKey('stranger'), remove };
  } catch (e) {
    await remove();
    throw e;
  }
}

export interface Answer {
  status: number;
  body?: Buffer | string;
  type?: string;
  // Called after the answer was sent.
  then?: () => void;
}

export interface UpdateServer {
  url(path: string): string;
  set(path: string, answer: Answer): void;
  seen(): string[];
  close(): Promise<void>;
}

export async function startUpdateServer(fixtures: UpdateFixtures): Promise<UpdateServer> {
  const answers = new Map<string, Answer>();
  const seen: string[] = [];
  const server: Server = createServer(
    { key: fixtures.tls.key, cert: fixtures.tls.cert },
    (req, res) => {
      const path = req.url ?? '/';
      seen.push(path);
      const answer = answers.get(path) ?? { status: 404, body: 'not here', type: 'text/plain' };
      res.writeHead(answer.status, answer.type ? { 'Content-Type': answer.type } : {});
      res.end(answer.body ?? '', () => answer.then?.());
    },
  );
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  const port = (server.address() as { port: number }).port;
  return {
    url: (path) => `https://127.0.0.1:${port}${path}`,
    set: (path, answer) => answers.set(path, answer),
    seen: () => [...seen],
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

// A small stand-in for a program: an ELF header and a payload.
export function fakeExecutable(payload: string): Buffer {
  return Buffer.concat([Buffer.from([0x7f, 0x45, 0x4c, 0x46, 2, 1, 1]), Buffer.alloc(9), Buffer.from(payload)]);
}
