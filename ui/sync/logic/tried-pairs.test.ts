import { expect, test } from 'vitest';
import { TriedPairs, TRIED_PAIRS_LIMIT } from './tried-pairs';

test('past 5000 pairs the oldest half is forgotten and can be tried again', () => {
  const pairs = new TriedPairs();
  for (let i = 0; i < TRIED_PAIRS_LIMIT; i++) pairs.add('!s', `!c${i}`);
  expect(pairs.size).toBe(5000);
  pairs.add('!s', '!c0'); // already there: nothing changes
  expect(pairs.size).toBe(5000);
  pairs.add('!s', '!new');
  expect(pairs.size).toBe(2501);
  expect(pairs.has('!s', '!c0')).toBe(false);
  expect(pairs.has('!s', '!c2499')).toBe(false);
  expect(pairs.has('!s', '!c2500')).toBe(true);
  expect(pairs.has('!s', '!new')).toBe(true);
});
