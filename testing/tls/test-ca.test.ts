import { afterAll, beforeAll, expect, test } from 'vitest';
import { X509Certificate } from 'node:crypto';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createTestCa, type TestCa } from './test-ca';

let ca: TestCa;
beforeAll(async () => {
  ca = await createTestCa({ dnsNames: ['hs.test'] });
});
afterAll(() => ca.cleanup());

test('the server certificate is issued by the CA for loopback names, and the CA key is gone', () => {
  const root = new X509Certificate(ca.caCert);
  const leaf = new X509Certificate(ca.cert);
  expect(leaf.verify(root.publicKey)).toBe(true);
  expect(leaf.checkIssued(root)).toBe(true);
  expect(root.ca).toBe(true);
  expect(leaf.ca).toBe(false);
  expect(leaf.checkHost('localhost')).toBe('localhost');
  expect(leaf.checkHost('hs.test')).toBe('hs.test');
  expect(leaf.checkIP('127.0.0.1')).toBe('127.0.0.1');
  expect(leaf.checkHost('example.com')).toBeUndefined();
  expect(existsSync(join(ca.dir, 'ca.key'))).toBe(false);
  expect(ca.spkiSha256).toMatch(/^[A-Za-z0-9+/]{43}=$/);
  expect(readdirSync(ca.caCertDir)).toEqual(['ca.pem']);
  expect(readFileSync(join(ca.caCertDir, 'ca.pem'), 'utf8')).toBe(ca.caCert);
});

test.each([['bad name!'], ['a;rm -rf /']])('a DNS name like %j is refused before openssl runs', async (name) => {
  await expect(createTestCa({ dnsNames: [name] })).rejects.toThrow('Invalid DNS name');
});

test('cleanup removes the folder', async () => {
  const other = await createTestCa();
  await other.cleanup();
  expect(existsSync(other.dir)).toBe(false);
});
