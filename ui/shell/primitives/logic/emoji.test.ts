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
  const pieces = (text: string) => splitEmoji(text).map((p) => `${p.kind}:${p.text}`);

  test.each([
    { name: 'a thumbs-up with a skin tone is two images', text: 'ok 👍🏽', expected: ['text:ok ', 'emoji:👍', 'emoji:🏽'] },
    { name: 'an emoji with U+FE0F', text: 'a❤️b', expected: ['text:a', 'emoji:❤️', 'text:b'] },
    { name: 'a flag stays one emoji', text: '🇩🇪!', expected: ['emoji:🇩🇪', 'text:!'] },
    {
      name: 'a subdivision flag stays one emoji',
      text: '🏴󠁧󠁢󠁳󠁣󠁴󠁿',
      expected: ['emoji:🏴󠁧󠁢󠁳󠁣󠁴󠁿'],
    },
    {
      name: 'joiner sequences match part by part, the joiners stay text',
      text: '👨‍👩',
      expected: ['emoji:👨', 'text:\u200d', 'emoji:👩'],
    },
    { name: 'plain text', text: 'no emoji here', expected: ['text:no emoji here'] },
    { name: 'empty text', text: '', expected: [] },
  ])('$name', ({ text, expected }) => {
    expect(pieces(text)).toEqual(expected);
  });
});
