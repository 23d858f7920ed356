import { afterEach, expect, test, vi } from 'vitest';
import type { Token, Tokens } from 'marked';
import {
  MARKDOWN_MAX_ELEMENTS,
  MARKDOWN_MAX_HEADING,
  MARKDOWN_MAX_INDENT,
  MARKDOWN_MAX_LENGTH,
  MARKDOWN_MAX_NESTING,
  limitMarkdownNesting,
  markdownElementCount,
  readMarkdown,
  readMarkdownWithLibraryPatterns,
} from './markdown';
import { ORDINARY_MARKDOWN, generatedMarkdown } from '../test-support/markdown-samples';

// How deep lists and quotes nest in the tokens, and the innermost text.
function nesting(tokens: Token[]): number {
  let deepest = 0;
  for (const t of tokens) {
    const inner: Token[] = t.type === 'list' ? (t as Tokens.List).items : ((t as { tokens?: Token[] }).tokens ?? []);
    const own = t.type === 'list' || t.type === 'blockquote' ? 1 : 0;
    deepest = Math.max(deepest, own + nesting(inner));
  }
  return deepest;
}

test.each([
  ['bullets in a row', '- '.repeat(3_000) + 'x', '- '.repeat(16) + 'x'],
  ['numbers and brackets in a row', '1) 2. '.repeat(20) + 'x', '1) 2. '.repeat(8) + 'x'],
  ['quotes and bullets', '> * '.repeat(40) + 'x', '> * '.repeat(8) + 'x'],
  ['a line per depth, only the deep one cut', 'a\n' + '+ '.repeat(17) + 'b\nc', 'a\n' + '+ '.repeat(16) + 'b\nc'],
  ['wide blanks between markers', '-' + ' '.repeat(40) + '- x', '-' + ' '.repeat(32) + '- x'],
  ['tabs count to the next multiple of four columns', '\t'.repeat(9) + 'x', '\t'.repeat(8) + 'x'],
  ['a thematic break and emphasis stay', '* * *\n**a** - b', '* * *\n**a** - b'],
  ['markers not followed by a blank stay', '-'.repeat(50) + '\n' + '1.'.repeat(30), '-'.repeat(50) + '\n' + '1.'.repeat(30)],
])('%s: each line keeps at most 16 markers and 32 columns of blanks', (_name, body, cut) => {
  expect(limitMarkdownNesting(body)).toBe(cut);
});

test.each([
  ['bullets', MARKDOWN_MAX_NESTING, '- '.repeat(1_900) + 'deep'],
  ['quotes', MARKDOWN_MAX_NESTING, '>'.repeat(3_900) + ' deep'],
  ['mixed markers', MARKDOWN_MAX_NESTING, '> 1. '.repeat(700) + 'deep'],
  // 32 columns: levels at 0, 2, 4, ... 32.
  ['indentation', MARKDOWN_MAX_INDENT / 2 + 1, Array.from({ length: 40 }, (_, i) => ' '.repeat(2 * i) + '- deep').join('\n')],
])('hundreds of nested %s read as at most %i levels with the text kept', (_name, levels, body) => {
  // No time limit here: this is about the shape, not the machine's speed.
  const tokens = readMarkdown(body);
  expect(tokens).not.toBeNull();
  expect(nesting(tokens!)).toBeLessThanOrEqual(levels);
  expect(nesting(tokens!)).toBeGreaterThan(1);
  expect(JSON.stringify(tokens)).toContain('deep');
});

test('a body longer than the limit is plain text, one at the limit is read', () => {
  expect(readMarkdown('*a* ' + 'x'.repeat(MARKDOWN_MAX_LENGTH - 4))).not.toBeNull();
  expect(readMarkdown('*a* ' + 'x'.repeat(MARKDOWN_MAX_LENGTH - 3))).toBeNull();
});

// [name, body of n units, elements it draws, the most units within the limit]
const MAX = MARKDOWN_MAX_ELEMENTS;
test.each([
  ['escapes', (n: number) => '\\*'.repeat(n), (n: number) => 1 + n, MAX - 1],
  ['list items', (n: number) => '- a\n'.repeat(n), (n: number) => 1 + 3 * n, Math.floor((MAX - 1) / 3)],
  ['links', (n: number) => '[a](https://x.example/) '.repeat(n).trimEnd(), (n: number) => 3 * n, Math.floor(MAX / 3)],
  ['literal links', (n: number) => 'https://x.example/ '.repeat(n).trimEnd(), (n: number) => 3 * n, Math.floor(MAX / 3)],
  ['table rows', (n: number) => '| a | b |\n| - | - |\n' + '| c | d |\n'.repeat(n), (n: number) => 6 + 5 * n, Math.floor((MAX - 6) / 5)],
])('%s: a body drawing up to the element limit is read, one past it is plain text', (_name, make, elements, most) => {
  const within = readMarkdown(make(most));
  expect(within).not.toBeNull();
  expect(markdownElementCount(within!)).toBe(elements(most));
  expect(elements(most + 1)).toBeGreaterThan(MAX);
  expect(readMarkdown(make(most + 1))).toBeNull();
});

test('the element count stops past its bound, however deep the tokens', () => {
  const tokens = readMarkdown('\\*'.repeat(MAX - 1))!;
  expect(markdownElementCount(tokens, 10)).toBeLessThan(MAX);
  let deep = tokens;
  for (let i = 0; i < 10_000; i++) deep = [{ type: 'blockquote', raw: '', text: '', tokens: deep } as Token];
  expect(markdownElementCount(deep)).toBe(10_000 + MAX);
});

test.each(Object.entries(ORDINARY_MARKDOWN))('%s reads the same however busy the machine: the clock plays no part', (_name, body) => {
  const quiet = readMarkdown(body);
  expect(quiet).not.toBeNull();
  // Every clock reading a second after the last.
  let clock = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => (clock += 1_000));
  vi.spyOn(Date, 'now').mockImplementation(() => (clock += 1_000));
  expect(readMarkdown(body)).toEqual(quiet);
});

test.each([
  ['a link whose text is another address', '[https://good.example/](https://evil.example/md)', 'link'],
  ['emphasis and code', 'a **b** _c_ `d`', 'strong'],
  ['a short list', '- one\n- two', 'list'],
])('%s reads the same on a machine so busy that every clock reading jumps past the budget', (_name, body, type) => {
  let clock = 0;
  vi.spyOn(performance, 'now').mockImplementation(() => (clock += 30));
  expect(JSON.stringify(readMarkdown(body))).toContain(`"type":"${type}"`);
});

afterEach(() => {
  vi.restoreAllMocks();
});

test('ordinary messages and generated bodies read as the Markdown library itself reads them', () => {
  // The reading replaces the library's slowest patterns with plain code; the tokens must not change.
  for (const body of [...Object.values(ORDINARY_MARKDOWN), ...generatedMarkdown(3_000, 20240611)]) {
    expect(readMarkdown(body), JSON.stringify(body)).toEqual(readMarkdownWithLibraryPatterns(body));
  }
});

test('openers of emphasis that nothing closes give plain text past the budget of delimiter looks, however fast the machine', () => {
  // Each opener looks at every delimiter after it: 140 openers look about 10,000 times, 150 over 20,000.
  expect(readMarkdown('[*a]('.repeat(140))).not.toBeNull();
  expect(readMarkdown('[*a]('.repeat(150))).toBeNull();
  // Emphasis that closes costs a few looks each.
  expect(JSON.stringify(readMarkdown('**bold** and *em* '.repeat(40)))).toContain('"type":"strong"');
});

test('a reading past its budget of steps gives plain text, however fast the machine', () => {
  expect(readMarkdown('['.repeat(MARKDOWN_MAX_LENGTH))).toBeNull();
  expect(readMarkdown('['.repeat(MARKDOWN_MAX_LENGTH / 4))).not.toBeNull();
});

test.each([
  ['a heading underlined with =', 'heading', 'Title\n==='],
  ['a heading underlined with -', 'heading', 'Title\n---\nmore'],
  ['text before a blank line, then a rule', 'paragraph', 'Title\n\n---'],
  ['a heading at the length limit', 'heading', 'x'.repeat(MARKDOWN_MAX_HEADING - 1) + '\n='],
  ['a "heading" past the length limit', 'paragraph', 'x'.repeat(MARKDOWN_MAX_HEADING + 10) + '\n='],
])('%s reads as a %s', (_name, type, body) => {
  expect(readMarkdown(body)![0].type).toBe(type);
});

test('ordinary Markdown reads as before', () => {
  const tokens = readMarkdown('# Hi\n\n- one\n- two\n\n> quoted **bold**\n\n```js\nlet a;\n```')!;
  expect(tokens.filter((t) => t.type !== 'space').map((t) => t.type)).toEqual(['heading', 'list', 'blockquote', 'code']);
});
