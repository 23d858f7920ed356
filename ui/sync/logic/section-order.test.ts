import { expect, test } from 'vitest';
import { newCategoryId, normalizeSectionOrder } from './section-order';

const cat = (id: string) => ({ id, name: id, channelIds: [] });
const A = cat('cat_a');
const B = cat('cat_b');

test.each([
  ['empty order', [], [A, B], ['__text', 'cat_a', 'cat_b', '__voice']],
  ['order listing only B', ['cat_b'], [A, B], ['__text', 'cat_b', 'cat_a', '__voice']],
  ['built-ins reversed stay as they are', ['__voice', '__text'], [], ['__voice', '__text']],
  ['unknown entries are dropped', ['__voice', 'cat_gone', '__text'], [], ['__voice', '__text']],
  ['missing categories go before voice, wherever it is', ['__voice', '__text', 'cat_a'], [A, B], ['cat_b', '__voice', '__text', 'cat_a']],
  ['text missing goes first, voice missing goes last', ['cat_a'], [A], ['__text', 'cat_a', '__voice']],
  ['no categories, empty order', [], [], ['__text', '__voice']],
])('%s', (_name, order, categories, expected) => {
  expect(normalizeSectionOrder(order, categories)).toEqual(expected);
});

test('newCategoryId takes at most eight digits of the fraction', () => {
  expect(newCategoryId(() => 0.5)).toBe('cat_i');
  expect(newCategoryId(() => 0.123456789)).toBe('cat_4fzzzxjy');
});

test('real ids have the documented form', () => {
  for (let i = 0; i < 50; i++) expect(newCategoryId()).toMatch(/^cat_[0-9a-z]{1,8}$/);
});
