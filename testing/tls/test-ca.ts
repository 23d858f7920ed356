// A throwaway certificate authority and a server certificate for 127.0.0.1 and localhost,
// made with openssl in a fresh temporary folder. Clients trust the CA file (for example
// through SSL_CERT_FILE or a `ca` option) or the folder holding only it (SSL_CERT_DIR);
// the server uses the certificate and key.

import { execFile } from 'node:child_process';
import { createHash, createPublicKey } from 'node:crypto';
import { copyFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);

export interface TestCa {
  /** The temporary folder that holds every file. */
  dir: string;
  caCertPath: string;
  /** A folder holding only a copy of the CA certificate, for SSL_CERT_DIR. */
  caCertDir: string;
  certPath: string;
  keyPath: string;
  /** PEM texts of the CA certificate, the server certificate and its private key. */
  caCert: string;
  cert: string;
  key: string;
  /**
   * Base64 SHA-256 of the server certificate's public key (SubjectPublicKeyInfo), for
   * Chromium's `--ignore-certificate-errors-spki-list`.
   */
  spkiSha256: string;
  /** Removes the folder. */
  cleanup(): Promise<void>;
}

export interface TestCaOptions {
  /** Extra DNS names for the server certificate (always: localhost). */
  dnsNames?: string[];
  /** Extra IP addresses (always: 127.0.0.1 and ::1). */
  ipAddresses?: string[];
  days?: number;
}

async function openssl(args: string[], cwd: string): Promise<void> {
  try {
    await run('openssl', args, { cwd, timeout: 20_000 });
  } catch (e) {
    const err = e as { stderr?: string; message: string };
    throw new Error(`openssl ${args[0]} failed: ${err.stderr?.trim() || err.message}`, { cause: e });
  }
}

export async function createTestCa(opts: TestCaOptions = {}): Promise<TestCa> {
  const days = String(opts.days ?? 2);
  const dns = ['localhost', ...(opts.dnsNames ?? [])];
  const ips = ['127.0.0.1', '::1', ...(opts.ipAddresses ?? [])];
  for (const name of dns) if (!/^[A-Za-z0-9.-]+$/.test(name)) throw new Error(`Invalid DNS name ${name}`);
  for (const ip of ips) if (!/^[0-9a-fA-F.:]+$/.test(ip)) throw new Error(`Invalid IP address ${ip}`);
  if (!/^[1-9]\d{0,3}$/.test(days)) throw new Error(`Invalid validity ${days}`);
  const dir = await mkdtemp(join(tmpdir(), 'vexlorin-test-ca-'));
  try {
    const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
    await openssl(
      [
        'req',
        '-x509',
        ...ec,
        '-keyout',
        'ca.key',
        '-out',
        'ca.crt',
        '-days',
        days,
        '-subj',
        '/CN=Vexlorin Test CA',
        '-addext',
        'basicConstraints=critical,CA:TRUE',
        '-addext',
        'keyUsage=critical,keyCertSign,cRLSign',
      ],
      dir,
    );
    await openssl(['req', ...ec, '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost'], dir);
    const san = [...dns.map((d) => `DNS:${d}`), ...ips.map((i) => `IP:${i}`)].join(',');
    await writeFile(
      join(dir, 'server.ext'),
      `subjectAltName=${san}\nbasicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n`,
    );
    await openssl(
      [
        'x509',
        '-req',
        '-in',
        'server.csr',
        '-CA',
        'ca.crt',
        '-CAkey',
        'ca.key',
        '-set_serial',
        `0x${Date.now().toString(16)}`,
        '-out',
        'server.crt',
        '-days',
        days,
        '-extfile',
        'server.ext',
      ],
      dir,
    );
    // The CA's key is not needed again; nothing else can be signed with it.
    await rm(join(dir, 'ca.key'));
    const caCertPath = join(dir, 'ca.crt');
    const caCertDir = join(dir, 'trust');
    await mkdir(caCertDir);
    await copyFile(caCertPath, join(caCertDir, 'ca.pem'));
    const certPath = join(dir, 'server.crt');
    const keyPath = join(dir, 'server.key');
    const cert = await readFile(certPath, 'utf8');
    return {
      dir,
      caCertPath,
      caCertDir,
      certPath,
      keyPath,
      caCert: await readFile(caCertPath, 'utf8'),
      cert,
      key: await readFile(keyPath, 'utf8'),
      spkiSha256: spkiSha256(cert),
      cleanup: () => rm(dir, { recursive: true, force: true }),
    };
  } catch (e) {
    await rm(dir, { recursive: true, force: true });
    throw e;
  }
}

/** Base64 SHA-256 of a certificate's SubjectPublicKeyInfo. */
export function spkiSha256(certPem: string): string {
  const der = createPublicKey(certPem).export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(der).digest('base64');
}
