// The Matrix v2 encrypted-attachment format: AES-256-CTR with a random key
// and a 16-byte counter block whose low 64 bits are zero, and the SHA-256 of
// the ciphertext. Uses the platform's Web Crypto.

export interface EncryptedFileInfo {
  v: 'v2';
  key: { kty: 'oct'; alg: 'A256CTR'; ext: true; key_ops: ['encrypt', 'decrypt']; k: string };
  iv: string;
  hashes: { sha256: string };
}

function base64(bytes: Uint8Array): string {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s).replace(/=+$/, '');
}

const base64Url = (bytes: Uint8Array) => base64(bytes).replace(/\+/g, '-').replace(/\//g, '_');

/** The record of a file encrypted elsewhere (the desktop host), from its key (URL-safe), IV and hash, all unpadded base64. */
export function encryptedFileInfo(key: string, iv: string, sha256: string): EncryptedFileInfo {
  return { v: 'v2', key: { kty: 'oct', alg: 'A256CTR', ext: true, key_ops: ['encrypt', 'decrypt'], k: key }, iv, hashes: { sha256 } };
}

export async function encryptAttachment(plain: ArrayBuffer): Promise<{ data: ArrayBuffer; info: EncryptedFileInfo }> {
  const subtle = globalThis.crypto.subtle;
  const iv = new Uint8Array(16);
  globalThis.crypto.getRandomValues(iv.subarray(0, 8));
  const key = await subtle.generateKey({ name: 'AES-CTR', length: 256 }, true, ['encrypt', 'decrypt']);
  const data = await subtle.encrypt({ name: 'AES-CTR', counter: iv, length: 64 }, key, plain);
  const raw = new Uint8Array(await subtle.exportKey('raw', key));
  const hash = new Uint8Array(await subtle.digest('SHA-256', data));
  return {
    data,
    info: encryptedFileInfo(base64Url(raw), base64(iv), base64(hash)),
  };
}
