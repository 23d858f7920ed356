// The key of the encryption engine's local store: 32 random bytes made with
// the session, kept as a vault record in base64.

export const STORE_KEY_LENGTH = 32;

export function generateStoreKey(): Uint8Array {
  return crypto.getRandomValues(new Uint8Array(STORE_KEY_LENGTH));
}

export function encodeStoreKey(key: Uint8Array): string {
  let bin = '';
  for (const b of key) bin += String.fromCharCode(b);
  return btoa(bin);
}

// The key, or null when the record does not hold 32 bytes of base64.
export function decodeStoreKey(text: string): Uint8Array | null {
  let bin: string;
  try {
    bin = atob(text);
  } catch {
    return null;
  }
  if (bin.length !== STORE_KEY_LENGTH) return null;
  return Uint8Array.from(bin, (c) => c.charCodeAt(0));
}
