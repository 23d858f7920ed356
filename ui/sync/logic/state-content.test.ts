import { describe, expect, test } from 'vitest';
import {
  isRoomId,
  MAX_CATEGORIES,
  MAX_CHANNELS_PER_CATEGORY,
  parseCategories,
  parseCategoriesContent,
  parseSectionOrder,
  spaceChildVia,
} from './state-content';

const ok = { id: 'cat_ok', name: 'Games', channelIds: ['!a', '!b'] };

describe('categories from other people are validated on read', () => {
  test.each<[string, unknown, unknown]>([
    ['a well-formed list', [ok], [ok]],
    ['not a list', { 0: ok }, null],
    ['a text instead of a list', 'cat_ok', null],
    ['entries that are not objects', [null, 5, 'x', [ok], ok], [ok]],
    [
      'name that is not a text',
      [
        { ...ok, name: 12 },
        { ...ok, id: 'cat_2' },
      ],
      [{ ...ok, id: 'cat_2' }],
    ],
    ['channelIds that is not a list', [{ ...ok, channelIds: '!a' }], []],
    ['channel ids that are not texts, or repeated', [{ ...ok, channelIds: ['!a', 3, null, '!a', '', '!c'] }], [{ ...ok, channelIds: ['!a', '!c'] }]],
    [
      'id that is missing, not a text, or empty',
      [
        { name: 'x', channelIds: [] },
        { ...ok, id: 7 },
        { ...ok, id: '' },
      ],
      [],
    ],
    [
      'ids of the built-in sections',
      [
        { ...ok, id: '__text' },
        { ...ok, id: '__voice' },
      ],
      [],
    ],
    [
      'reserved and ill-formed ids, whatever their case',
      ['__proto__', '__PROTO__', 'constructor', 'Constructor', '__TEXT', '__Voice', 'cat_OK', 'cat_toolong12', 'games', ' cat_ok', 'cat_ok\n'].map(
        (id) => ({ ...ok, id }),
      ),
      [],
    ],
    ['a repeated id keeps the first', [ok, { ...ok, name: 'Other' }], [ok]],
    ['extra fields are not carried', [{ ...ok, evil: { deep: true } }], [ok]],
  ])('%s', (_name, input, expected) => {
    expect(parseCategories(input)).toEqual(expected);
  });

  test('huge lists are capped', () => {
    const many = Array.from({ length: MAX_CATEGORIES + 50 }, (_, i) => ({
      id: `cat_${i}`,
      name: String(i),
      channelIds: Array.from({ length: MAX_CHANNELS_PER_CATEGORY + 10 }, (_, j) => `!r${j}`),
    }));
    const parsed = parseCategories(many)!;
    expect(parsed).toHaveLength(MAX_CATEGORIES);
    expect(parsed[0].channelIds).toHaveLength(MAX_CHANNELS_PER_CATEGORY);
  });

  test.each<[string, unknown, unknown]>([
    ['texts kept in order', ['__voice', 'cat_a', '__text'], ['__voice', 'cat_a', '__text']],
    ['non-texts and repeats dropped', ['__text', 4, null, '__text', 'cat_a'], ['__text', 'cat_a']],
    [
      'reserved and ill-formed ids dropped, whatever their case',
      ['__PROTO__', '__proto__', '__TEXT', 'constructor', 'cat_a', 'Cat_b', '__voice'],
      ['cat_a', '__voice'],
    ],
    ['not a list', '__text', null],
  ])('section order: %s', (_name, input, expected) => {
    expect(parseSectionOrder(input)).toEqual(expected);
  });

  test('a content that is not an object gives neither part', () => {
    expect(parseCategoriesContent('nope')).toEqual({ categories: null, sectionOrder: null });
    expect(parseCategoriesContent({ categories: 'x', sectionOrder: ['__text'] })).toEqual({ categories: null, sectionOrder: ['__text'] });
  });
});

test.each<[string, unknown, string[] | null]>([
  ['servers listed', { via: ['hs.test', 'other.test'] }, ['hs.test', 'other.test']],
  ['no via: removed', {}, null],
  ['empty via: removed', { via: [] }, null],
  ['via that is not a list', { via: 'hs.test' }, null],
  ['only non-text entries', { via: [1, null] }, null],
  ['mixed entries keep the texts', { via: [1, 'hs.test'] }, ['hs.test']],
])('space child via: %s', (_name, content, expected) => {
  expect(spaceChildVia(content)).toEqual(expected);
});

test.each<[unknown, boolean]>([
  ['!abc:hs.test', true],
  ['!abc:hs.test:8448', true],
  ['!abc:[::1]', true],
  [`!${'A'.repeat(42)}_`, true],
  [`!${'A'.repeat(42)}`, false],
  ['!abc', false],
  ['!abc:', false],
  ['!a b:hs.test', false],
  ['!abc:hs.test/x', false],
  ['#abc:hs.test', false],
  [`!${'a'.repeat(250)}:hs.test`, false],
  [42, false],
])('isRoomId(%j) is %s', (id, want) => {
  expect(isRoomId(id)).toBe(want);
});
