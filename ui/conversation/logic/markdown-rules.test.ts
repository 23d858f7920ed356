import { expect, test } from 'vitest';
import { MARKDOWN_PIECES, seededRandom } from '../test-support/markdown-samples';
import { readingPatterns } from './markdown';

// Each pattern the reading replaces with plain code (or rewrites), held to
// the Markdown library's own pattern on generated text: the same match and
// groups for a pattern tried at the start, the same matches, groups and
// positions for a pattern that searches the whole text.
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
