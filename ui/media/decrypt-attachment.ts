// Decryption of the encrypted attachments that others send: AES-256 in
// counter mode with the key, initial counter and ciphertext hash of the
// message's encrypted-file record. Fails by throwing; never returns part of
// the plaintext.

export type EncryptedFile = Record<string, unknown>;

function fromBase64(text: string): Uint8Array<ArrayBuffer> {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

function toBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// A JSON Web Key's "k" is URL-safe base64 without padding; Matrix clients
// write it that way, but some write standard base64. The platforms' key
// import accepts only the JWK spelling, so both are brought to it.
function jwkOf(key: unknown): JsonWebKey {
  if (!key || typeof key !== 'object' || Array.isArray(key)) throw new Error('Encrypted file has no key');
  const jwk = { ...(key as JsonWebKey) };
  if (typeof jwk.k !== 'string') throw new Error('Encrypted file key has no "k"');
  jwk.k = jwk.k.replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return jwk;
}

function ivOf(iv: unknown): Uint8Array<ArrayBuffer> {
  if (typeof iv !== 'string') throw new Error('Invalid IV length: expected 16 bytes, got 0');
  let text = iv;
  while (text.length % 4 !== 0) text += '=';
  const bytes = fromBase64(text);
  if (bytes.length !== 16) throw new Error(`Invalid IV length: expected 16 bytes, got ${bytes.length}`);
  return bytes;
}

export async function decryptAttachment(data: ArrayBuffer | Uint8Array<ArrayBuffer>, file: EncryptedFile): Promise<ArrayBuffer> {
  const subtle = globalThis.crypto.subtle;
  const key = await subtle.importKey('jwk', jwkOf(file.key), { name: 'AES-CTR' }, false, ['decrypt']);
  const counter = ivOf(file.iv);
  const plaintext = await subtle.decrypt({ name: 'AES-CTR', counter, length: 64 }, key, data);
  const hashes = file.hashes && typeof file.hashes === 'object' ? (file.hashes as Record<string, unknown>) : null;
  const expected = typeof hashes?.sha256 === 'string' ? hashes.sha256.replace(/=+$/, '') : '';
  if (expected) {
    const digest = new Uint8Array(await subtle.digest('SHA-256', data));
    if (toBase64(digest).replace(/=+$/, '') !== expected) throw new Error('SHA-256 hash verification failed - file may be corrupted');
  }
  return plaintext;
}
