import { expect, test } from 'vitest';
import { MediaCache } from './media-cache';

test('the 201st entry evicts and revokes the oldest unused one; a used entry moves behind all others', () => {
  const revoked: string[] = [];
  const cache = new MediaCache({ maxEntries: 200, maxBytes: Infinity }, (url) => revoked.push(url));
  for (let i = 0; i < 200; i++) cache.insert(`k${i}`, `blob:${i}`, 1);
  expect(cache.use('k0')).toBe('blob:0');
  cache.insert('k200', 'blob:200', 1);
  expect(revoked).toEqual(['blob:1']);
  expect(cache.size).toBe(200);
  expect(cache.peek('k0')).toBe('blob:0');
  cache.clear();
  expect([cache.size, cache.bytes, cache.holdsUrl('blob:0')]).toEqual([0, 0, false]);
  expect(revoked).toHaveLength(201);
});

test('an entry larger than the whole budget is revoked at once and evicts nothing', () => {
  const revoked: string[] = [];
  const cache = new MediaCache({ maxEntries: 200, maxBytes: 100 }, (url) => revoked.push(url));
  cache.insert('a', 'blob:a', 60);
  expect(cache.insert('huge', 'blob:huge', 101)).toBe(false);
  expect(revoked).toEqual(['blob:huge']);
  cache.insert('b', 'blob:b', 50);
  expect(revoked).toEqual(['blob:huge', 'blob:a']);
  expect(cache.bytes).toBe(50);
});
