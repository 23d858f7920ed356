import { expect, test } from 'vitest';
import { isExternalPdfLink, nextPage, PDF_START_SCALE, previousPage, zoomIn, zoomOut, zoomText } from './pdf-viewer';

function steps(from: number, step: (s: number) => number, times: number): string[] {
  const shown: string[] = [];
  for (let s = from, i = 0; i < times; i++) shown.push(zoomText((s = step(s))));
  return shown;
}

test.each([
  ['up from the start', PDF_START_SCALE, zoomIn, 10, ['140%', '160%', '180%', '200%', '220%', '240%', '260%', '280%', '300%', '300%']],
  ['down from the start', PDF_START_SCALE, zoomOut, 5, ['100%', '80%', '60%', '50%', '50%']],
  [
    'up from the floor',
    0.5,
    zoomIn,
    14,
    ['70%', '90%', '110%', '130%', '150%', '170%', '190%', '210%', '230%', '250%', '270%', '290%', '300%', '300%'],
  ],
])('zoom %s', (_name, from, step, times, shown) => {
  expect(steps(from, step, times)).toEqual(shown);
});

test.each([
  [1, 3, 2],
  [3, 3, 3],
  [1, null, 1],
  [1, 1, 1],
])('next page after %i of %j is %i', (page, count, next) => {
  expect(nextPage(page, count)).toBe(next);
});

test('previous page stops at 1', () => {
  expect([previousPage(2), previousPage(1)]).toEqual([1, 1]);
});

test.each([
  ['https://example.org/a', true],
  [' HTTP://example.org', true],
  ['mailto:a@b.c', true],
  ['javascript:alert(1)', false],
  ['file:///etc/passwd', false],
  ['vexlorin://localhost/app', false],
  ['#page=2', false],
])('the link %j leaves through the opener: %j', (url, ok) => {
  expect(isExternalPdfLink(url)).toBe(ok);
});
