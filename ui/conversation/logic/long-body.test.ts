import { expect, test } from 'vitest';
import { BODY_FOLD_LENGTH, BODY_FOLD_LINES, foldedHead } from './long-body';

const N = BODY_FOLD_LENGTH;
const L = BODY_FOLD_LINES;

test.each([
  ['empty', '', null],
  ['at the fold', 'x'.repeat(N), null],
  ['one past the fold, no blank: cut at the fold', 'x'.repeat(N + 1), 'x'.repeat(N)],
  ['words: cut at the last blank before the fold', 'word '.repeat(N), 'word '.repeat(N / 5 - 1) + 'word'],
  [
    'long lines: cut at the last line break before the fold',
    ('x'.repeat(99) + '\n').repeat(L - 5),
    ('x'.repeat(99) + '\n').repeat(39) + 'x'.repeat(99),
  ],
  ['as many lines as the fold', 'a\n'.repeat(L - 1) + 'a', null],
  ['one line more: the lines up to the fold', 'a\n'.repeat(L) + 'a', 'a\n'.repeat(L - 1) + 'a'],
  ['thousands of short lines within the length: the lines up to the fold', 'ab\n'.repeat(1_300), 'ab\n'.repeat(L - 1) + 'ab'],
  ['a break too far back is not used', 'a\n' + 'x'.repeat(N), 'a\n' + 'x'.repeat(N - 2)],
  ['a surrogate pair across the fold stays whole', 'x'.repeat(N - 1) + '😀' + 'x', 'x'.repeat(N - 1)],
])('%s', (_name, body, head) => {
  expect(foldedHead(body)).toBe(head);
});

test('the head of 60 KB of words is within the fold and begins the body', () => {
  const body = 'word '.repeat(12_000);
  const head = foldedHead(body)!;
  expect(head.length).toBeLessThanOrEqual(N);
  expect(head.length).toBeGreaterThan(N - 400);
  expect(body.startsWith(head)).toBe(true);
});
