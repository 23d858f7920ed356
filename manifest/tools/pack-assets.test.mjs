import { describe, expect, test } from 'vitest';
import { buildPerfectHash, hashKey } from './perfect-hash.mjs';
import { cspHash, inlineHashes } from './pack-assets.mjs';

const enc = (s) => new TextEncoder().encode(s);

describe('perfect hash', () => {
  test.each([
    ['one key', ['/index.html']],
    ['two keys', ['/index.html', '/logo.png']],
    ['a build', Array.from({ length: 47 }, (_, i) => `/assets/chunk${i}-${(i * 2654435761) % 99999999}.js`)],
    ['many keys', Array.from({ length: 600 }, (_, i) => `/emoji/${i.toString(16)}.svg`)],
  ])('%s: every key has its own slot and is found by the lookup', (_, keys) => {
    const { seed, displacements, slots } = buildPerfectHash(keys);
    expect([...slots].sort((a, b) => a - b)).toEqual(keys.map((_, i) => i));
    keys.forEach((key, i) => {
      const d = displacements[hashKey(enc(key), seed) % displacements.length];
      expect(slots[hashKey(enc(key), d) % keys.length]).toBe(i);
    });
  });

  test('refuses an empty table', () => {
    expect(() => buildPerfectHash([])).toThrow(/no keys/);
  });
});

describe('content-security hashes', () => {
  test('a script hash is the base64 SHA-256 source expression', () => {
    expect(cspHash(Buffer.from('abc'))).toBe("'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  });

  test('inline scripts and styles are hashed; external scripts are not', () => {
    const html = `<html><head><script type="module" src="/a.js"></script><script>let a = 1;</script>
      <style>body{margin:0}</style><SCRIPT></SCRIPT></head></html>`;
    expect(inlineHashes(html)).toEqual({
      scripts: [cspHash(Buffer.from('let a = 1;'))],
      styles: [cspHash(Buffer.from('body{margin:0}'))],
    });
    expect(inlineHashes('<!doctype html><p>no inline</p>')).toEqual({ scripts: [], styles: [] });
  });
});
