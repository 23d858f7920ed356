// The public half of a cross-signing key made from its private seed, in the
// form the server lists it (unpadded base64): whether the master key the
// server holds is the one this device made.

// PKCS#8 wrapping of a 32-byte Ed25519 seed (RFC 8410), the form WebCrypto imports.
const PKCS8_ED25519 = [0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20];
const SEED_BYTES = 32;

/** The public key of an Ed25519 seed given as (unpadded) base64; fails when the seed or WebCrypto cannot give one. */
export async function publicKeyOfSeed(seed: string): Promise<string> {
  // Forgiving base64: padding may be left out.
  const raw = atob(seed);
  if (raw.length !== SEED_BYTES) throw new Error('not an Ed25519 seed');
  const der = new Uint8Array(PKCS8_ED25519.length + SEED_BYTES);
  der.set(PKCS8_ED25519);
  for (let i = 0; i < SEED_BYTES; i++) der[PKCS8_ED25519.length + i] = raw.charCodeAt(i);
  try {
    const key = await globalThis.crypto.subtle.importKey('pkcs8', der, { name: 'Ed25519' }, true, ['sign']);
    const { x } = await globalThis.crypto.subtle.exportKey('jwk', key);
    if (!x) throw new Error('no public key');
    return x.replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
  } finally {
    der.fill(0);
  }
}
