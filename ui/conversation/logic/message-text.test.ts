import { expect, test } from 'vitest';
import { HTML_TAG_PATTERN, formatFileSize, markdownHref, splitMentions, splitShortcodes } from './message-text';
import { reactionTooltip } from './reactions';

test.each([
  ['<b>bold</b>', true],
  ['line<br>break', true],
  ['<del>gone</del>', false],
  ['<table><tr><td>x</td></tr></table>', false],
  ['plain text', false],
])('HTML_TAG_PATTERN on %j: %s', (html, matches) => {
  expect(HTML_TAG_PATTERN.test(html)).toBe(matches);
});

test.each([
  ['hi @bob:example.org!', ['hi ', '@bob:example.org', '!']],
  ['@bob:localhost', ['@bob:localhost']],
  ['@bob:example.org:8448 yes', ['@bob:example.org', ':8448 yes']],
])('mentions in %j', (text, pieces) => {
  expect(splitMentions(text, null).map((p) => (p.kind === 'custom' ? p.name : p.text))).toEqual(pieces);
});

test('the own user id is marked as own; shortcodes resolve or stay text', () => {
  expect(splitMentions('@me:example.org', '@me:example.org')).toEqual([{ kind: 'mention', text: '@me:example.org', own: true }]);
  const resolve = (name: string) => (name === 'blob' ? 'mxc://x/blob' : null);
  expect(splitShortcodes('a :blob: b :nope:', resolve)).toEqual([
    { kind: 'text', text: 'a ' },
    { kind: 'custom', name: 'blob', mxc: 'mxc://x/blob' },
    { kind: 'text', text: ' b :nope:' },
  ]);
  expect(splitShortcodes(':nope:', resolve)).toEqual([{ kind: 'text', text: ':nope:' }]);
});

test.each([
  [1023, '1023 B'],
  [1536, '1.5 KB'],
  [1048576, '1.0 MB'],
])('formatFileSize(%d) is %s', (bytes, text) => {
  expect(formatFileSize(bytes)).toBe(text);
});

test.each([
  ['https://example.org/a', 'https://example.org/a'],
  ['javascript:alert(1)', ''],
  ['data:text/html,x', ''],
  ['/relative:path', '/relative:path'],
  ['mailto:a@b.c', 'mailto:a@b.c'],
])('the Markdown link %j keeps %j', (href, kept) => {
  expect(markdownHref(href)).toBe(kept);
});

test.each([
  [{ count: 5, userIds: ['a', 'b', 'c', 'd', 'e'] }, 'a, b, c +2 more'],
  [{ count: 3, userIds: ['a', 'b', 'c'] }, 'a, b, c'],
  [{ count: 2, userIds: [] }, '2 reactions'],
  [{ count: 1, userIds: [] }, null],
])('the reaction tooltip of %j is %j', (reaction, tip) => {
  expect(reactionTooltip(reaction)).toBe(tip);
});
