import { describe, expect, test, vi } from 'vitest';
import { createEmojiImageLookup, emojiCodePoints, splitEmoji } from './emoji';

describe('emojiCodePoints', () => {
  test.each([
    { name: 'heart with U+FE0F drops the selector', text: '❤️', expected: '2764' },
    { name: 'surrogate pair is one code point', text: '😀', expected: '1f600' },
    {
      name: 'a joiner sequence keeps its U+FE0F and every code point',
      text: '👁️‍🗨️',
      expected: '1f441-fe0f-200d-1f5e8-fe0f',
    },
    { name: 'family joined by U+200D', text: '👨‍👩‍👧', expected: '1f468-200d-1f469-200d-1f467' },
    { name: 'flag', text: '🇩🇪', expected: '1f1e9-1f1ea' },
  ])('$name', ({ text, expected }) => {
    expect(emojiCodePoints(text)).toBe(expected);
  });
});

describe('emoji image lookup', () => {
  const setup = (images: string[]) => {
    const recognises = vi.fn((text: string) => !/^[a-z ]*$/.test(text));
    const lookup = createEmojiImageLookup({ recognises, hasImage: (n) => images.includes(n), base: '/emoji/' });
    return { lookup, recognises };
  };

  test('an address under the base, cached after the first lookup', () => {
    const { lookup, recognises } = setup(['2764']);
    expect(lookup('❤️')).toBe('/emoji/2764.svg');
    expect(lookup('❤️')).toBe('/emoji/2764.svg');
    expect(recognises).toHaveBeenCalledTimes(1);
  });

  test.each([
    ['text the recogniser does not know', 'hello'],
    ['an emoji the image set has no file for', '🫨'],
  ])('none for %s, and nothing cached', (_, text) => {
    const { lookup, recognises } = setup(['2764']);
    expect(lookup(text)).toBeNull();
    expect(lookup(text)).toBeNull();
    expect(recognises).toHaveBeenCalledTimes(2);
  });
});

describe('splitEmoji', () => {
  // A small image set: every name here has a file, nothing else has.
  const IMAGES = [
    '1f44d',
    '1f3fd',
    '1f44d-1f3fd',
    '2764',
    '1f1e9-1f1ea',
    '1f3f4-e0067-e0062-e0073-e0063-e0074-e007f',
    '1f468',
    '1f469',
    '1f467',
    '1f4bb',
    '1f468-200d-1f469-200d-1f467',
    '1f469-200d-1f4bb',
    '1f3f3',
    '1f308',
    '1f3f3-fe0f-200d-1f308',
    '1f9d1',
    '1f3fe',
    '1f680',
    '1f9d1-1f3fe',
    '1f9d1-1f3fe-200d-1f680',
    '31-20e3',
    '270c',
    '1f3ff',
    '270c-1f3ff',
    '1f441',
    '1f5e8',
    '1f441-200d-1f5e8',
    '1f426',
    '1f525',
  ];
  const hasImage = createEmojiImageLookup({
    recognises: (text) => !/^[\p{ASCII}\u200d]*$/u.test(text),
    hasImage: (n) => IMAGES.includes(n),
    base: '/emoji/',
  });
  const pieces = (text: string) => splitEmoji(text, (e) => hasImage(e) !== null).map((p) => `${p.kind}:${p.text}`);

  test.each([
    { name: 'a thumbs-up with a skin tone is one emoji', text: 'ok 👍🏽', expected: ['text:ok ', 'emoji:👍🏽'] },
    { name: 'a text-style base with a skin tone is one emoji', text: '✌🏿', expected: ['emoji:✌🏿'] },
    { name: 'an emoji with U+FE0F', text: 'a❤️b', expected: ['text:a', 'emoji:❤️', 'text:b'] },
    { name: 'a keycap is one emoji', text: '1️⃣ first', expected: ['emoji:1️⃣', 'text: first'] },
    { name: 'digits and signs alone stay text', text: '#1 *2* 3', expected: ['text:#1 *2* 3'] },
    { name: 'a flag stays one emoji', text: '🇩🇪!', expected: ['emoji:🇩🇪', 'text:!'] },
    {
      name: 'a subdivision flag stays one emoji',
      text: '🏴󠁧󠁢󠁳󠁣󠁴󠁿',
      expected: ['emoji:🏴󠁧󠁢󠁳󠁣󠁴󠁿'],
    },
    { name: 'a joiner sequence the set has is one emoji', text: 'dev 👩‍💻.', expected: ['text:dev ', 'emoji:👩‍💻', 'text:.'] },
    { name: 'a family is one emoji', text: '👨‍👩‍👧', expected: ['emoji:👨‍👩‍👧'] },
    { name: 'a joiner sequence with U+FE0F is one emoji', text: '🏳️‍🌈', expected: ['emoji:🏳️‍🌈'] },
    { name: 'a joiner sequence with a skin tone is one emoji', text: '🧑🏾‍🚀', expected: ['emoji:🧑🏾‍🚀'] },
    { name: 'a set that names a sequence without its U+FE0F still has it', text: '👁️‍🗨️', expected: ['emoji:👁️‍🗨️'] },
    {
      name: 'a joiner sequence the set lacks falls back to its parts, the joiner stays text',
      text: '🐦‍🔥',
      expected: ['emoji:🐦', 'text:\u200d', 'emoji:🔥'],
    },
    {
      name: 'a part that is itself a sequence stays whole in the fallback',
      text: '🧑🏾‍🔥',
      expected: ['emoji:🧑🏾', 'text:\u200d', 'emoji:🔥'],
    },
    { name: 'a skin tone the set lacks on its base falls back to two emoji', text: '👩🏽', expected: ['emoji:👩', 'emoji:🏽'] },
    { name: 'an emoji the set has no file for stays text', text: 'a🫨b', expected: ['text:a🫨b'] },
    { name: 'plain text', text: 'no emoji here', expected: ['text:no emoji here'] },
    { name: 'empty text', text: '', expected: [] },
  ])('$name', ({ text, expected }) => {
    expect(pieces(text)).toEqual(expected);
  });

  test.each([
    ['2,000 joined thumbs', Array.from({ length: 2_000 }, () => '\u{1F44D}').join('\u200d')],
    ['a woman joined to 10,000 hearts', '\u{1F469}' + '\u200d\u2764'.repeat(10_000)],
    ['a black flag with 10,000 tags', '\u{1F3F4}' + '\u{E0067}'.repeat(10_000) + '\u{E007F}'],
  ])('a chain of %s draws a few of its parts, the rest stays text, and nothing long is looked up', (_, chain) => {
    const asked: string[] = [];
    const out = splitEmoji(chain, (e) => {
      asked.push(e);
      return hasImage(e) !== null;
    });
    expect(out.map((p) => p.text).join('')).toBe(chain);
    expect(out.filter((p) => p.kind === 'emoji').length).toBeLessThanOrEqual(16);
    expect(asked.length).toBeLessThanOrEqual(32);
    expect(asked.every((e) => e.length <= 32)).toBe(true);
  });

  test('at most the given number of emoji is drawn: no lookup after the last of them, the rest stays text', () => {
    const emoji = Array.from({ length: 100 }, (_, i) => String.fromCodePoint(0x1f600 + i));
    const asked = vi.fn(() => true);
    const out = splitEmoji(`a${emoji.join('')}b`, asked, 32);
    expect(out.filter((p) => p.kind === 'emoji').map((p) => p.text)).toEqual(emoji.slice(0, 32));
    expect(out.at(-1)).toEqual({ kind: 'text', text: emoji.slice(32).join('') + 'b' });
    expect(asked).toHaveBeenCalledTimes(32);
  });

  test.each([
    ['text-style symbols', '\u00A9\u00AE\u2122\u2194 #1'],
    ['digits, signs and letters', 'abc 123 #*0 x'],
    ['arrows, marks and a joiner between letters', '\u2190\u2192\u2195 \u203C\u2049 a\u200Db'],
  ])('%s start no emoji: nothing is looked up', (_, text) => {
    const asked = vi.fn(() => true);
    expect(splitEmoji(text, asked)).toEqual([{ kind: 'text', text }]);
    expect(asked).not.toHaveBeenCalled();
  });
});
