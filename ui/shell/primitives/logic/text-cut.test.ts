import { afterEach, describe, expect, test, vi } from 'vitest';
import { cutGraphemes, cutText, limitMarks, MARKS_KEPT } from './text-cut';

afterEach(() => vi.restoreAllMocks());

test.each([
  ['short text stays whole', 'abc', 5, 'abc'],
  ['text at the length stays whole', 'abcde', 5, 'abcde'],
  ['longer text is cut', 'abcdefg', 5, 'abcde'],
  ['a pair on the edge goes whole', 'abcd\u{1F600}x', 5, 'abcd'],
  ['a pair before the edge stays', 'abc\u{1F600}x', 5, 'abc\u{1F600}'],
])('%s', (_, text, max, cut) => {
  expect(cutText(text, max)).toBe(cut);
});

describe('cutting on whole characters', () => {
  test.each([
    ['short text stays whole', 'abc', 5, 'abc'],
    ['longer text is cut', 'abcdefg', 5, 'abcde'],
    ['a skin tone stays with its emoji', 'abc\u{1F44D}\u{1F3FD}x', 5, 'abc'],
    ['a joined sequence goes whole', 'a\u{1F469}\u200D\u{1F4BB}', 5, 'a'],
    ['a letter keeps its mark', 'abcde\u0301', 5, 'abcd'],
    ['a flag is not halved', 'abc\u{1F1E9}\u{1F1EA}', 5, 'abc'],
    ['a character longer than the cut goes whole', 'ab ' + '\u{1F3FD}'.repeat(100), 5, 'ab'],
  ])('%s', (_, text, max, cut) => {
    expect(cutGraphemes(text, max)).toBe(cut);
  });

  test('a character longer than the longest allowed goes, with everything after it', () => {
    const chain = '\u{1F469}' + '\u200D\u2764'.repeat(20);
    expect(cutGraphemes(`ab ${chain} cd`, 256, 32)).toBe('ab ');
    expect(cutGraphemes(`ab ${chain.slice(0, 31)} cd`, 256, 32)).toBe(`ab ${chain.slice(0, 31)} cd`);
  });

  test('the characters are told apart within a few units past the cut, however long the text', () => {
    const lengths: number[] = [];
    const segment = Intl.Segmenter.prototype.segment;
    vi.spyOn(Intl.Segmenter.prototype, 'segment').mockImplementation(function (this: Intl.Segmenter, input: string) {
      lengths.push(input.length);
      return segment.call(this, input);
    });
    expect(cutGraphemes('[RF1] ' + '\u{1F3FD}'.repeat(15_000), 256)).toBe('[RF1]');
    expect(cutGraphemes('x'.repeat(100_000), 256)).toBe('x'.repeat(256));
    expect(lengths.length).toBeGreaterThan(0);
    expect(Math.max(...lengths)).toBeLessThanOrEqual(256 + 16);
  });
});

describe('combining marks', () => {
  test.each([
    ['a letter of a few marks keeps them', 'Ti\u0301\u0302\u0303ng', 'Ti\u0301\u0302\u0303ng'],
    ['a letter keeps the first of its 1,000 marks', 'a' + '\u0301'.repeat(1_000) + 'b', 'a' + '\u0301'.repeat(MARKS_KEPT) + 'b'],
    [
      'joiners between the marks do not restart the count',
      'a' + ('\u0301'.repeat(MARKS_KEPT) + '\u200D').repeat(100),
      'a' + '\u0301'.repeat(MARKS_KEPT),
    ],
    [
      'emoji sequences keep their selectors and joiners',
      '\u{1F3F3}\uFE0F\u200D\u{1F308} 1\uFE0F\u20E3 \u{1F441}\uFE0F\u200D\u{1F5E8}\uFE0F',
      '\u{1F3F3}\uFE0F\u200D\u{1F308} 1\uFE0F\u20E3 \u{1F441}\uFE0F\u200D\u{1F5E8}\uFE0F',
    ],
    ['text without marks is the same text', 'plain words', 'plain words'],
  ])('%s', (_, text, limited) => {
    expect(limitMarks(text)).toBe(limited);
  });
});
