import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface TestCertificates {
  dir: string; // holds only the CA certificate, for SSL_CERT_DIR
  caFile: string; // the CA certificate, for SSL_CERT_FILE
  serverKey: string; // PEM text
  serverCert: string; // PEM text, for 127.0.0.1, signed by the CA
  serverCertFile: string;
}

function openssl(...args: string[]) {
  execFileSync('openssl', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// A throwaway certificate authority and a server certificate it signed for
// 127.0.0.1; `name` keeps two authorities of one test apart.
export function makeTestCertificates(root: string, name = 'test'): TestCertificates {
  const work = join(root, `${name}-tls`);
  const dir = join(root, `${name}-trust`);
  mkdirSync(work, { recursive: true });
  mkdirSync(dir, { recursive: true });
  const caKey = join(work, 'ca.key');
  const caFile = join(work, 'ca.pem');
  openssl('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', caKey, '-out', caFile, '-days', '2',
    '-subj', `/CN=Vexlorin ${name} CA`, '-addext', 'basicConstraints=critical,CA:TRUE',
    '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  const key = join(work, 'server.key');
  const csr = join(work, 'server.csr');
  const cert = join(work, 'server.pem');
  const ext = join(work, 'server.ext');
  openssl('req', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', csr, '-subj', '/CN=127.0.0.1');
  writeFileSync(ext, 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n');
  openssl('x509', '-req', '-in', csr, '-CA', caFile, '-CAkey', caKey, '-CAcreateserial', '-out', cert, '-days', '2',
    '-extfile', ext);
  writeFileSync(join(dir, 'ca.pem'), readFileSync(caFile));
  return {
    dir,
    caFile,
    serverKey: readFileSync(key, 'utf8'),
    serverCert: readFileSync(cert, 'utf8'),
    serverCertFile: cert,
  };
}
