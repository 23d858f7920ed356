import { expect, test } from 'vitest';
import { cutText } from './text-cut';

test.each([
  ['short text stays whole', 'abc', 5, 'abc'],
  ['text at the length stays whole', 'abcde', 5, 'abcde'],
  ['longer text is cut', 'abcdefg', 5, 'abcde'],
  ['a pair on the edge goes whole', 'abcd\u{1F600}x', 5, 'abcd'],
  ['a pair before the edge stays', 'abc\u{1F600}x', 5, 'abc\u{1F600}'],
])('%s', (_, text, max, cut) => {
  expect(cutText(text, max)).toBe(cut);
});
