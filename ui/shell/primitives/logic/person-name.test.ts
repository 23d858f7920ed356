import { expect, test } from 'vitest';
import { drawsNothing, personName } from './person-name';
import { shownName } from './text-cut';

const ID = '@mallory:hs.test';

test.each([
  ['255 variation selectors 16', '\uFE0F'.repeat(255)],
  ['variation selectors 1 to 16 and the supplement', '\uFE00\uFE0E\u{E0100}\u{E01EF}'],
  ['tag characters', '\u{E0020}\u{E0041}\u{E007F}'],
  ['zero-width joiner, non-joiner and space, word joiner, BOM', '\u200D\u200C\u200B\u2060\uFEFF'],
  ['direction marks, embeddings, overrides and isolates', '\u200E\u200F\u061C\u202A\u202E\u2066\u2069'],
  ['combining marks without a base', '\u0301\u0308\u20DD'],
  ['Hangul fillers', '\u3164\u115F\u1160\uFFA0'],
  ['soft hyphen and Mongolian selectors', '\u00AD\u180B\u180E'],
  ['blanks, ideographic and no-break spaces, line breaks', ' \u00A0\u3000\u2028\t\n'],
  ['the blank braille pattern', '\u2800\u2800'],
  ['controls', '\u0000\u0007\u007F'],
  ['nothing at all', ''],
])('draws nothing: %s', (_name, text) => {
  expect(drawsNothing(text)).toBe(true);
  expect(personName(ID, text)).toBe(ID);
});

test.each([
  ['a plain name', 'Alice'],
  ['one letter among what draws nothing', '\uFE0F'.repeat(200) + 'a' + '\u200D'],
  ['a letter with combining marks', 'e\u0301'],
  ['an emoji with its variation selector', '\u2764\uFE0F'],
  ['a flag of tag characters', '\u{1F3F4}\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}'],
  ['a right-to-left name', 'אליס'],
  ['a name turned by an override, with the id added', `\u202Eecila (${ID})`],
  ['a dot', '.'],
  ['a filled braille pattern', '\u2801'],
])('draws something: %s', (_name, text) => {
  expect(drawsNothing(text)).toBe(false);
  expect(personName(ID, text)).toBe(shownName(text));
});

test.each([
  ['no name', undefined],
  ['a null name', null],
  ['the id itself', ID],
  // What is drawn of it is the cut start, and that draws nothing.
  ['300 tag characters and then a letter', '\u{E0041}'.repeat(300) + 'a'],
])('%s shows the id', (_name, name) => {
  expect(personName(ID, name)).toBe(ID);
});
