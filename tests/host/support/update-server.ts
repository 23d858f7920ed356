import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// A test CA with a certificate for 127.0.0.1 (openssl), minisign key pairs
// (the minisign tool) and an HTTPS server on 127.0.0.1 whose answers the test
// sets per path.

export interface UpdateFixtures {
  dir: string;
  caFile: string;
  key: SigningKey;
  stranger: SigningKey;
  remove(): void;
}

export interface SigningKey {
  // The updater setting's form: base64 of the public-key file.
  setting: string;
  // base64 of the signature file for `bytes`, as release manifests carry it.
  sign(bytes: Buffer, legacy?: boolean): string;
}

export function makeUpdateFixtures(): UpdateFixtures {
  const dir = mkdtempSync(join(tmpdir(), 'vexlorin-updates-'));
  const run = (cmd: string, args: string[]) => execFileSync(cmd, args, { cwd: dir, stdio: 'pipe' });
  writeFileSync(join(dir, 'server.ext'), 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Vexlorin updater test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign']);
  run('openssl', ['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=127.0.0.1']);
  run('openssl', ['x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
    '-out', 'server.pem', '-days', '2', '-extfile', 'server.ext']);

  let signed = 0;
  const makeKey = (name: string): SigningKey => {
    run('minisign', ['-G', '-W', '-p', `${name}.pub`, '-s', `${name}.key`]);
    return {
      setting: readFileSync(join(dir, `${name}.pub`)).toString('base64'),
      sign(bytes, legacy = false) {
        const file = join(dir, `${name}-signed-${++signed}`);
        writeFileSync(file, bytes);
        run('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', `${name}.key`, '-m', file, '-t', 'timestamp:1700000000\tfile:vexlorin']);
        return readFileSync(`${file}.minisig`).toString('base64');
      },
    };
  };
  return {
    dir,
    caFile: join(dir, 'ca.pem'),
    key: makeKey('release'),
    stranger: makeKey('stranger'),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  };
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
    { key: readFileSync(join(fixtures.dir, 'server.key')), cert: readFileSync(join(fixtures.dir, 'server.pem')) },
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
