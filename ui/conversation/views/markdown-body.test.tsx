// @vitest-environment jsdom
import { cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, expect, test, vi } from 'vitest';
import { BODY_FOLD_LENGTH, BODY_FOLD_LINES } from '../logic/long-body';
import { MARKDOWN_MAX_ELEMENTS } from '../logic/markdown';
import { MarkdownBody } from './markdown-body';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const draw = (text: string) => render(<MarkdownBody text={text} ownUserId={null} />).container;

test('60 KB of text shows its first part and the rest on request', () => {
  const body = 'word '.repeat(12_000);
  const container = draw(body);
  const shown = container.textContent!;
  expect(shown.length).toBeLessThan(BODY_FOLD_LENGTH + 100);
  expect(body.startsWith(shown.slice(0, 1_000))).toBe(true);
  fireEvent.click(container.querySelector('[data-show-more]')!);
  expect(container.querySelector('[data-show-more]')).toBeNull();
  expect(container.textContent).toBe(body);
});

test.each([
  ['a plain body at the fold', 'x'.repeat(BODY_FOLD_LENGTH), false],
  ['a Markdown body at the fold', '*a* ' + 'x'.repeat(BODY_FOLD_LENGTH - 4), false],
  ['a body one past the fold', 'x'.repeat(BODY_FOLD_LENGTH + 1), true],
])('%s is folded: %s', (_name, body, folded) => {
  const container = draw(body);
  expect(container.querySelector('[data-show-more]') !== null).toBe(folded);
});

test.each([
  ['plain text', 'line\n'.repeat(2 * BODY_FOLD_LINES), 0],
  ['Markdown', '- *item*\n'.repeat(10) + 'a line\n'.repeat(2 * BODY_FOLD_LINES), 10],
])('%s of more lines than the fold shows its first lines, as it is written, and the rest on request', (_name, body, items) => {
  const container = draw(body);
  const lines = container.textContent!.split('line').length - 1 + container.querySelectorAll('li').length;
  expect(lines).toBeLessThanOrEqual(BODY_FOLD_LINES);
  expect(container.querySelectorAll('li em')).toHaveLength(items);
  fireEvent.click(container.querySelector('[data-show-more]')!);
  expect(container.querySelector('[data-show-more]')).toBeNull();
  expect(container.textContent!.split('line').length - 1).toBe(2 * BODY_FOLD_LINES);
  expect(container.querySelectorAll('li em')).toHaveLength(items);
});

test.each([
  ['an address', 'https://example.org/' + 'a'.repeat(3_000), true],
  ['plain text', '[x]'.repeat(1_200) + '\n' + 'y'.repeat(100), true],
  ['words', 'word '.repeat(600), false],
  ['a run of letters beyond ASCII', 'ж'.repeat(3_000), false],
])('a long run of printable ASCII in %s may break every 64 characters; the text is unchanged', (_name, body, breaks) => {
  const container = draw(body);
  expect(container.querySelectorAll('wbr').length > 0).toBe(breaks);
  expect(container.textContent).toBe(body);
});

// Three elements per link: the link, its text, the blank after it (the last has none).
const links = (n: number) => '[a](https://x.example/) '.repeat(n).trimEnd();
const atLimit = Math.floor(MARKDOWN_MAX_ELEMENTS / 3);

test.each([
  ['at the element limit are drawn as links', links(atLimit), atLimit],
  ['past the element limit show as plain text', links(atLimit + 1), 0],
])('links %s', (_name, body, drawn) => {
  // A clock that stands still: the reading's time budget is not what is tested here.
  vi.spyOn(performance, 'now').mockReturnValue(0);
  const container = draw(body);
  expect(container.querySelectorAll('a')).toHaveLength(drawn);
  expect(container.textContent!.includes('[a](https://x.example/)')).toBe(drawn === 0);
});
