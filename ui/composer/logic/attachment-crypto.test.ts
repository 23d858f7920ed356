import { expect, test } from 'vitest';
import { decryptAttachment } from 'matrix-encrypt-attachment';
import { encryptAttachment } from './attachment-crypto';

test('another implementation decrypts what is encrypted here, byte for byte', async () => {
  const plain = new Uint8Array(100_003).map((_, i) => (i * 31) % 251);
  const { data, info } = await encryptAttachment(plain.buffer);
  expect(new Uint8Array(data)).not.toEqual(plain);
  expect(info.key).toMatchObject({ kty: 'oct', alg: 'A256CTR', ext: true, key_ops: ['encrypt', 'decrypt'] });
  expect(info.key.k).toMatch(/^[A-Za-z0-9_-]{43}$/);
  // The counter block's low 64 bits are zero.
  expect([...Buffer.from(info.iv, 'base64').subarray(8)]).toEqual([0, 0, 0, 0, 0, 0, 0, 0]);
  const back = await decryptAttachment(data, info);
  expect(new Uint8Array(back)).toEqual(plain);
});

test('a changed ciphertext is refused by its hash', async () => {
  const { data, info } = await encryptAttachment(new Uint8Array([1, 2, 3]).buffer);
  const bad = new Uint8Array(data);
  bad[0] ^= 1;
  await expect(decryptAttachment(bad.buffer, info)).rejects.toThrow();
});
