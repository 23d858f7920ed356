// Encrypted-attachment fixtures in the Matrix format, made with the
// platform's own WebCrypto (Node, Chromium or WebKitGTK alike), and the
// table of what decrypting each must give. Shared by the unit test and the
// browser and host runs, so all three engines answer the same table.

import { decryptAttachment, type EncryptedFile } from '../decrypt-attachment';

const b64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
const unpadded = (text: string) => text.replace(/=+$/, '');
const urlSafe = (text: string) => unpadded(text).replace(/\+/g, '-').replace(/\//g, '_');

export interface Encrypted {
  data: Uint8Array<ArrayBuffer>;
  file: EncryptedFile;
  plain: Uint8Array<ArrayBuffer>;
  rawKey: Uint8Array<ArrayBuffer>;
}

/** Encrypts `plain` as a Matrix client does; `keyBytes` picks a key (so tests can find one with "+" and "/"). */
export async function encryptAttachment(plain: Uint8Array<ArrayBuffer>, keyBytes?: Uint8Array<ArrayBuffer>): Promise<Encrypted> {
  const rawKey = keyBytes ?? crypto.getRandomValues(new Uint8Array(32));
  const iv = new Uint8Array(16);
  crypto.getRandomValues(iv.subarray(0, 8));
  const key = await crypto.subtle.importKey('raw', rawKey, { name: 'AES-CTR' }, true, ['encrypt']);
  const data = new Uint8Array(await crypto.subtle.encrypt({ name: 'AES-CTR', counter: iv, length: 64 }, key, plain));
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', data));
  const file: EncryptedFile = {
    v: 'v2',
    url: 'mxc://example.org/abc',
    key: { kty: 'oct', key_ops: ['encrypt', 'decrypt'], alg: 'A256CTR', k: urlSafe(b64(rawKey)), ext: true },
    iv: unpadded(b64(iv)),
    hashes: { sha256: unpadded(b64(hash)) },
  };
  return { data, file, plain, rawKey };
}

export type Outcome = { ok: true } | { ok: false; error: string };

export interface DecryptCase {
  name: string;
  data: Uint8Array<ArrayBuffer>;
  file: EncryptedFile;
  /** The plaintext, or the start of the error message (null: any error). */
  want: Uint8Array<ArrayBuffer> | { error: string | null };
}

const with_ = (file: EncryptedFile, patch: Record<string, unknown>) => ({ ...file, ...patch });
const withKey = (file: EncryptedFile, patch: Record<string, unknown>) => ({ ...file, key: { ...(file.key as object), ...patch } });

export async function decryptCases(): Promise<DecryptCase[]> {
  const plain = new Uint8Array(70_000).map((_, i) => (i * 31 + 7) & 255);
  const base = await encryptAttachment(plain);
  // A key whose base64 holds both "+" and "/" (and so, URL-safe, "-" and "_").
  const special = await encryptAttachment(
    plain,
    new Uint8Array(32).fill(0xfb).map((v, i) => (i % 3 === 2 ? 0xff : v)),
  );
  const k = (special.file.key as { k: string }).k;
  const standardK = k.replace(/-/g, '+').replace(/_/g, '/');
  const hash = (base.file.hashes as { sha256: string }).sha256;
  const other = await encryptAttachment(plain);
  const wrongKeyMatchingHash = with_(base.file, { key: other.file.key });
  const iv12 = unpadded(b64(new Uint8Array(12)));
  return [
    { name: 'the Matrix format', data: base.data, file: base.file, want: plain },
    { name: 'a key with "-" and "_"', data: special.data, file: special.file, want: plain },
    { name: 'the same key in standard base64 with padding', data: special.data, file: withKey(special.file, { k: standardK + '=' }), want: plain },
    { name: 'no hashes', data: base.data, file: with_(base.file, { hashes: undefined }), want: plain },
    { name: 'an empty sha256', data: base.data, file: with_(base.file, { hashes: { sha256: '' } }), want: plain },
    { name: 'a padded sha256', data: base.data, file: with_(base.file, { hashes: { sha256: hash + '=' } }), want: plain },
    { name: 'an empty file', ...(await emptyCase()) },
    {
      name: 'a wrong hash',
      data: base.data,
      file: with_(base.file, { hashes: { sha256: 'A' + hash.slice(1) === hash ? 'B' + hash.slice(1) : 'A' + hash.slice(1) } }),
      want: { error: 'SHA-256 hash verification failed - file may be corrupted' },
    },
    {
      name: 'a URL-safe sha256',
      data: special.data,
      file: with_(special.file, { hashes: { sha256: urlSafe((special.file.hashes as { sha256: string }).sha256) + '-_' } }),
      want: { error: 'SHA-256 hash verification failed - file may be corrupted' },
    },
    { name: 'a 12-byte IV', data: base.data, file: with_(base.file, { iv: iv12 }), want: { error: 'Invalid IV length: expected 16 bytes, got 12' } },
    { name: 'an IV that is not base64', data: base.data, file: with_(base.file, { iv: '%%%%' }), want: { error: null } },
    { name: 'a JWK without k', data: base.data, file: withKey(base.file, { k: undefined }), want: { error: null } },
    { name: 'a JWK of another algorithm', data: base.data, file: withKey(base.file, { alg: 'A128CTR' }), want: { error: null } },
    { name: 'a JWK not for decryption', data: base.data, file: withKey(base.file, { key_ops: ['encrypt'] }), want: { error: null } },
    {
      name: 'a key of 31 bytes',
      data: base.data,
      file: withKey(base.file, { k: urlSafe(b64(new Uint8Array(31))), alg: undefined }),
      want: { error: null },
    },
    { name: 'no key at all', data: base.data, file: with_(base.file, { key: 'nope' }), want: { error: null } },
    // Counter mode needs no padding: a wrong key with a matching hash gives garbage of the same length, never an error.
    { name: 'a wrong key with a matching hash', data: base.data, file: wrongKeyMatchingHash, want: { error: 'garbage' } },
  ];
}

async function emptyCase(): Promise<Pick<DecryptCase, 'data' | 'file' | 'want'>> {
  const empty = await encryptAttachment(new Uint8Array(0));
  return { data: empty.data, file: empty.file, want: new Uint8Array(0) };
}

/** Runs the table: each case's name with whether it gave what it should (a text saying why not). */
export async function runDecryptCases(): Promise<Record<string, string>> {
  const out: Record<string, string> = {};
  for (const c of await decryptCases()) {
    try {
      const got = new Uint8Array(await decryptAttachment(c.data, c.file));
      if (c.want instanceof Uint8Array) {
        out[c.name] = got.length === c.want.length && got.every((v, i) => v === (c.want as Uint8Array)[i]) ? 'ok' : 'wrong plaintext';
      } else if (c.want.error === 'garbage') {
        out[c.name] = got.length === c.data.length && got.some((v, i) => v !== c.data[i]) ? 'ok' : 'not garbage';
      } else out[c.name] = 'no error';
    } catch (err) {
      const message = err instanceof Error ? err.message : String(err);
      if (c.want instanceof Uint8Array || c.want.error === 'garbage') out[c.name] = `failed: ${message}`;
      else out[c.name] = c.want.error === null || message.startsWith(c.want.error) ? 'ok' : `other error: ${message}`;
    }
  }
  return out;
}
