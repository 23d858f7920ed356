import { expect, test } from 'vitest';
import { MARKDOWN_PIECES, seededRandom } from '../test-support/markdown-samples';
import { readingPatterns } from './markdown';

// Each pattern the reading replaces with plain code (or rewrites), held to
// the Markdown library's own pattern on generated text and on its table of
// boundary inputs (below): the same match and groups for a pattern tried at
// the start, the same matches, groups and positions for a pattern that
// searches the whole text.
const { ours, theirs } = readingPatterns();
const replaced: [string, RegExp, RegExp][] = [];
for (const group of ['block', 'inline', 'other'] as const) {
  for (const [name, theirPattern] of Object.entries(theirs[group])) {
    const ourPattern = (ours[group] as Record<string, unknown>)[name] as RegExp;
    if (!(theirPattern instanceof RegExp) || ourPattern === theirPattern) continue;
    // The closing-delimiter patterns are the library's own, counted.
    if (ourPattern instanceof RegExp && ourPattern.source === theirPattern.source) continue;
    replaced.push([`${group}.${name}`, theirPattern, ourPattern]);
  }
}

// Markdown's pieces, and more that the stand-ins must read as the patterns
// do: other line breaks and spaces, a control character, a character outside
// the first plane, the marks of a construct without the rest, escapes.
const PIECES = [
  ...MARKDOWN_PIECES,
  'b',
  '_ _ _',
  '==',
  '|:-:|',
  'www.',
  'http://',
  'mailto:',
  'x.y',
  'A',
  '1',
  '\x01',
  '\r',
  '\u2028',
  '\u00a0',
  '[a]: ',
  '<a b="c">',
  '    code',
  '\u{1F600}',
  '](',
  '][',
  '[]',
  '\\[',
  '\\`',
  '\\*',
];
const LINE_STARTS = ['', ' ', '   ', '    ', '> ', '- ', '|', '[x]: ', '![', '[', '===', '---', '|-|-|', '| - | :-: |', 'a\n|-|'];

// Lines of pieces, some opening with what opens a block.
function lines(next: (n: number) => number): string {
  let text = '';
  for (let line = next(5); line >= 0; line--) {
    if (text) text += '\n';
    if (next(3) === 0) text += LINE_STARTS[next(LINE_STARTS.length)];
    for (let i = next(8); i > 0; i--) text += PIECES[next(PIECES.length)];
  }
  return text;
}

// A link or reference in the shapes the link patterns tell apart.
function link(next: (n: number) => number): string {
  const pick = (xs: string[]) => xs[next(xs.length)];
  const piece = () => PIECES[next(PIECES.length)] + PIECES[next(PIECES.length)];
  const label = pick(['a', '`a`', '``', '`` ', '[b]', '[[c]]', '\\]', '\\[', piece(), '```a`]', '``a]`', 'a\nb', '<b>']);
  const destination = pick(['', 'u', '<u>', '<u', 'u(v)', 'u((v))', 'u(((v)))', 'u((((v))))', 'u\\)', 'u\\ ', piece(), '(' + piece()]);
  const blank = () => pick(['', ' ', '\n', ' \n ', '\t', '\n\n']);
  const title = pick(['', '"t"', "'t'", '(t)', '"t', '(t(u))', '"t\\"', piece()]);
  const text = pick(['', '!']) + '[' + label + pick([']', '](', '] (', '][', '][r]', '[]']) + blank() + destination + blank() + title + blank();
  return text + pick([')', '', '))', ') x', piece()]);
}

function same(pattern: RegExp, text: string): string {
  if (pattern.global) {
    // The arguments of each replacement up to the match's position, and each match with its position.
    const calls: unknown[][] = [];
    const replaced = text.replace(pattern, (...args: unknown[]) => {
      calls.push(args.slice(0, args.findIndex((a) => typeof a === 'number') + 1));
      return '•';
    });
    const all = [...text.matchAll(pattern)].map((m) => [...m, m.index]);
    return JSON.stringify([replaced, calls, all]);
  }
  pattern.lastIndex = 0;
  const m = pattern.exec(text);
  if (!m) return 'null';
  const groups = [...m];
  while (groups.length && groups[groups.length - 1] === undefined) groups.pop();
  return JSON.stringify(groups);
}

test('the reading replaces the patterns it should, each found in the library', () => {
  expect(replaced.map(([name]) => name).sort()).toEqual(
    expect.arrayContaining([
      'block.blockquote',
      'block.def',
      'block.hr',
      'block.lheading',
      'block.paragraph',
      'block.table',
      'inline.blockSkip',
      'inline.code',
      'inline.link',
      'inline.reflink',
      'inline.reflinkSearch',
      'inline.text',
      'inline.url',
    ]),
  );
});

test.each(replaced)('%s matches what the library pattern matches', (name, theirPattern, ourPattern) => {
  const next = seededRandom(name.length * 7919);
  for (let i = 0; i < 6_000; i++) {
    const text = i % 2 ? lines(next) : link(next);
    const expected = same(theirPattern, text);
    // A block quote's groups after the whole match are the library's own to fill; the reader reads only the match.
    const got = same(ourPattern, text);
    if (name === 'block.blockquote') expect(JSON.parse(got)?.[0], JSON.stringify(text)).toEqual(JSON.parse(expected)?.[0]);
    else expect(got, JSON.stringify(text)).toBe(expected);
  }
});

// Boundary inputs of each stand-in, taken from the pattern it replaces: the
// places where the pattern tells characters apart, each tried with every
// character of SLOT in place of "·", and each nesting or repetition limit
// of the pattern with one level or part more. A stand-in that reads one
// character, one level or one part differently from its pattern fails here,
// where random text may never find it.
const SLOT = [
  // Every code point that \s matches (the patterns' white space).
  ...Array.from({ length: 0x10000 }, (_, c) => String.fromCharCode(c)).filter((c) => /\s/.test(c)),
  // Every control character, and every ASCII mark (the characters the patterns forbid or look for).
  ...Array.from({ length: 0x20 }, (_, c) => String.fromCharCode(c)),
  '\x7f',
  ...Array.from({ length: 0x5f }, (_, c) => String.fromCharCode(0x20 + c)).filter((c) => /[^\sA-Za-z0-9]/.test(c)),
  // A letter and a digit, and what is close to them or to white space without being it.
  'a',
  'Z',
  '0',
  'é',
  '«',
  '\u0085',
  '\u200b',
  '\u{1F600}',
];

const BRACKETS_2 = '[a[b]c]';
const BRACKETS_3 = '[a[b[c]d]e]';
const PARENS = (n: number) => '('.repeat(n) + 'v' + ')'.repeat(n);
const PARTS = (n: number) => 'a'.repeat(n);

const BOUNDARIES: Record<string, string[]> = {
  'block.code': ['    a·b', '   \t·', '  \t a', '·   a', '    a\n·\n    b', '    a\n  ·\n\n    b', '    a\n·'],
  'block.def': [
    '[a·b]: u',
    '[·]: u',
    '[a]:·u',
    '[a]: ·u',
    '[a]: <u·v>',
    '[a]: u·v',
    '[a]: u·"t"',
    '[a]: u "t·"',
    "[a]: u 't·'",
    '[a]: u (t·)',
    '[a]: u "t"·',
    '[a]:\n·u',
    '[a]: u\n·"t"',
    '   [a]: u',
    '    [a]: u',
  ],
  'block.hr': ['-·-·-', '*·*·*', '_·_·_', '---·', '   ---', '    ---', '--'],
  'block.lheading': ['a·\n===', 'a\n·===', 'a\n===·', 'a\n·\n---', 'a·b\nc\n--', '·a\n--', '   a\n   ===', 'a\n    ==='],
  'block.lheadingAfterDef': ['a·\n===', 'a\n·===', 'a\n===·', 'a\n·\n---', '·a\n--', '    a\n--', 'a\n    ==='],
  'block.newline': ['·\n', ' ·\n', '\n·', '\t\n·\n', '·'],
  'block.paragraph': ['a·\nb', 'a\n·b', 'a\n   ·b', 'a\n    ·b', 'a\n·\nb', 'a\n·| b |\n|-|', 'a\n| b |\n|·-|', 'a\n·1. b', 'a\n·- b'],
  'block.table': ['a·|b\n-|-', 'a|b\n-·|-', 'a|b\n-|-\nc·|d', 'a|b\n-|-\n·c', 'a|b\n-|-\nc\n·', '·a|b\n-|-', 'a|b\n   -|-', 'a|b\n    -|-'],
  'block.blockquote': ['>·a', '> a\n·b', '> a\n>·', '> ·    b', '>    ·b', '·> a', '   > a', '    > a', '> a\n    > b'],
  'inline.anyPunctuationOutsideCode': ['\\·', 'a\\·b', '`·`', '`a·`b', '``·`', '`a`·`'],
  'inline.blockSkip': ['[a·](u)', '[a](u·)', '[a](u(·))', '[`·`](u)', '`a·`', '<·a>', '<a·>', `[a](u${PARENS(1)})`, `[a](u${PARENS(2)})`],
  'inline.code': ['`·`', '`a·b`', '``·``', '`·``', '``a·`', '`·\n`'],
  'inline.link': [
    '[a·](u)',
    '[a](·u)',
    '[a](u·v)',
    '[a](<u·v>)',
    '[a](<·>)',
    '[a](u·"t")',
    '[a](u "t·")',
    "[a](u 't·')",
    '[a](u (t·))',
    '[a](u "t"·)',
    '[\\·](u)',
    '[a](u\\·v)',
    '[`·`](u)',
    `[${BRACKETS_2}](u)`,
    `[${BRACKETS_3}](u)`,
    `[a](u${PARENS(3)})`,
    `[a](u${PARENS(4)})`,
  ],
  'inline.nolink': ['[·]', '[a·b]', '[·a]', '[a]·[]', '[a\n·\nb]', '[\\·]'],
  'inline.reflink': ['[a·][b]', '[a][b·]', '[a][·]', '[a][·b]', '[a]·[b]', '[a][b\n·\nc]', `[${BRACKETS_2}][b]`, `[${BRACKETS_3}][b]`],
  'inline.reflinkSearch': [
    'x [a·][b] y',
    '[a][·]',
    '[a][·b]',
    '[·]',
    '[a]·(',
    '[a][]·(',
    '[\\·]',
    `[${BRACKETS_2}][b]`,
    `[${BRACKETS_3}][b]`,
    `[${PARTS(999)}]`,
    `[${PARTS(1_000)}]`,
    `[a][${PARTS(999)}]`,
    `[a][${PARTS(1_000)}]`,
  ],
  'inline.text': ['a·b', '·www.a', 'a·www.a', 'a·http://b', 'a·mailto:b@c.de', 'a·b@c.de', 'a·  \nb', '·', '~·', '`·', 'a·_b'],
  'inline.url': ['www.a·b', 'www.·a', 'http://a·b', 'http://·a', 'a·b@c.de', 'a@b·c.de', 'a@b.c·d', 'a@b.cd·', 'mailto:a·b@c.de', 'xmpp:a@b.cd/·e'],
  'other.doubleBlankLine': ['a\n·\n', 'a\n\n·', 'a\n ·\n\t', '·\n\n'],
  'other.tableHeader': ['a·\n-|-', '·a\n|-', 'a\n·-|-', 'a\n-·|-', 'a\n|-·', 'a\n   |-|', 'a\n    |-|'],
};

test('each stand-in has its table of boundary inputs', () => {
  expect(Object.keys(BOUNDARIES).sort()).toEqual(replaced.map(([name]) => name).sort());
});

test.each(replaced)('%s matches what the library pattern matches on each boundary input', (name, theirPattern, ourPattern) => {
  const inputs = (BOUNDARIES[name] ?? []).flatMap((input) => (input.includes('·') ? SLOT.map((c) => input.replaceAll('·', c)) : [input]));
  for (const text of inputs) {
    const expected = same(theirPattern, text);
    const got = same(ourPattern, text);
    if (name === 'block.blockquote') expect(JSON.parse(got)?.[0], JSON.stringify(text)).toEqual(JSON.parse(expected)?.[0]);
    else expect(got, JSON.stringify(text)).toBe(expected);
  }
});
