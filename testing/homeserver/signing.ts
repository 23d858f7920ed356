// Canonical JSON and ed25519 signature checks, as servers apply them to uploaded keys.

import { createPublicKey, verify } from 'node:crypto';
import type { Json } from './store';

export function canonicalJson(value: unknown): string {
  if (value === null || typeof value !== 'object') return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map(canonicalJson).join(',')}]`;
  const keys = Object.keys(value as Json).sort();
  return `{${keys
    .filter((k) => (value as Json)[k] !== undefined)
    .map((k) => `${JSON.stringify(k)}:${canonicalJson((value as Json)[k])}`)
    .join(',')}}`;
}

function unpaddedBase64(s: string): Buffer | undefined {
  if (!/^[A-Za-z0-9+/\-_]*={0,2}$/.test(s)) return undefined;
  return Buffer.from(s.replace(/-/g, '+').replace(/_/g, '/'), 'base64');
}

/** Whether `obj` carries a valid signature by `signer` with the ed25519 key `keyId` (`ed25519:ID`) = `publicKey`. */
export function verifySignature(obj: Json, signer: string, keyId: string, publicKey: string): boolean {
  const sig = obj.signatures?.[signer]?.[keyId];
  if (typeof sig !== 'string') return false;
  const raw = unpaddedBase64(publicKey);
  const sigBytes = unpaddedBase64(sig);
  if (!raw || raw.length !== 32 || !sigBytes || sigBytes.length !== 64) return false;
  const { signatures: _s, unsigned: _u, ...rest } = obj;
  try {
    const key = createPublicKey({ key: { kty: 'OKP', crv: 'Ed25519', x: raw.toString('base64url') }, format: 'jwk' });
    return verify(null, Buffer.from(canonicalJson(rest), 'utf8'), key, sigBytes);
  } catch {
    return false;
  }
}

/** The single public key of a cross-signing key object, with its key id. */
export function crossSigningPublicKey(key: Json): { keyId: string; publicKey: string } | undefined {
  const entries = Object.entries(key.keys ?? {});
  if (entries.length !== 1 || typeof entries[0][1] !== 'string') return undefined;
  return { keyId: entries[0][0], publicKey: entries[0][1] as string };
}
