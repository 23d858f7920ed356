import { expect, test } from 'vitest';
import { applyShortcode, matchingCommands, searchShortcodeEmoji, shortcodeQuery, showsSlashPalette, slashCommands, SHRUG } from './shortcodes';
import { EMOJI_CATEGORIES } from './emoji-data';

test('":th" lists names beginning with it first, then those containing it, eight in all', () => {
  expect(searchShortcodeEmoji('th').map((e) => e.name)).toEqual([
    'thermometer',
    'thinking',
    'third_place',
    'thumbsdown',
    'thumbsup',
    'birthday',
    'money_mouth',
    'no_mouth',
  ]);
});

test.each([
  ['hello :th', 'th'],
  ['hello :t', null],
  [':wave:', null],
  ['a:thumbs_up9', 'thumbs_up9'],
  ['hi :th ', null],
  ['', null],
])('shortcode query of %j', (input, want) => {
  expect(shortcodeQuery(input)).toBe(want);
});

test('applying wave replaces the colon and the query', () => {
  const wave = searchShortcodeEmoji('wa').find((e) => e.name === 'wave')!;
  expect(applyShortcode('hey :wa', wave.emoji)).toBe('hey 👋');
});

test.each([
  ['/', true, ['me', 'shrug', 'code']],
  ['/sh', true, ['shrug']],
  ['/SH', true, ['shrug']],
  ['/me hello', false, []],
  ['/x', true, []],
  ['hello', false, []],
])('palette for %j', (input, shown, names) => {
  expect(showsSlashPalette(input)).toBe(shown);
  if (shown) expect(matchingCommands(input).map((c) => c.name)).toEqual(names);
});

test('command insertions', () => {
  const [me, shrug, code] = slashCommands;
  expect(me.insert('/m')).toBe('/me ');
  expect(shrug.insert('/sh')).toBe(SHRUG);
  expect(SHRUG).toHaveLength(9);
  expect(code.insert('/c')).toBe('```\n\n```');
});

test('the picker holds 442 built-in emoji in 10 categories', () => {
  expect(EMOJI_CATEGORIES).toHaveLength(10);
  expect(EMOJI_CATEGORIES.flatMap((c) => c.emoji)).toHaveLength(442);
});
