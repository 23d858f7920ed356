import { describe, expect, test } from 'vitest';
import { roomSummary } from '../../../testing/fixtures/summary';
import type { Category } from '@/sync/types';
import { dropChannel, dropSection, moveInList, readStoredOrders, sortByStoredOrder } from './channel-order';

const r = (id: string, name = id) => roomSummary(id, { name });
const ids = (rooms: { roomId: string }[]) => rooms.map((x) => x.roomId);

describe('sortByStoredOrder', () => {
  test('without an order, by name', () => {
    expect(ids(sortByStoredOrder([r('c', 'gamma'), r('a', 'alpha'), r('b', 'Beta')], [], 'en'))).toEqual(['a', 'b', 'c']);
  });
  test('by the order; missing ones after all others, by name; stale ids ignored', () => {
    const rooms = [r('a', 'zed'), r('b', 'bee'), r('new2', 'bb'), r('new1', 'aa')];
    expect(ids(sortByStoredOrder(rooms, ['gone', 'b', 'a'], 'en'))).toEqual(['b', 'a', 'new1', 'new2']);
  });
});

test('moveInList puts the id at the index, past the end at the end', () => {
  expect(moveInList(['a', 'b', 'c'], 'a', 2)).toEqual(['b', 'c', 'a']);
  expect(moveInList(['a', 'b'], 'x', 9)).toEqual(['a', 'b', 'x']);
  expect(moveInList(['a', 'b'], 'b', -3)).toEqual(['b', 'a']);
});

describe('dropping a channel', () => {
  const cats: Category[] = [
    { id: 'cat_a', name: 'A', channelIds: ['x', 'hidden', 'y'] },
    { id: 'cat_b', name: 'B', channelIds: ['z'] },
  ];
  const shown = { __text: ['t1', 't2', 't3'], __voice: ['v1'], cat_a: ['x', 'y'], cat_b: ['z'] };

  test('the first of three text channels below the third is stored last, locally', () => {
    expect(dropChannel('t1', '__text', { catId: '__text', index: 3 }, cats, shown)).toEqual({
      kind: 'local',
      type: 'text',
      order: ['t2', 't3', 't1'],
    });
  });

  test('the shown list is what is stored, whatever the stored order held (stale or missing ids)', () => {
    // The stored order may have been ['gone', 't3']: the line was drawn between t1 and t2 as shown.
    expect(dropChannel('t3', '__text', { catId: '__text', index: 1 }, cats, shown)).toEqual({
      kind: 'local',
      type: 'text',
      order: ['t1', 't3', 't2'],
    });
  });

  test('within a custom section: next to the shown neighbour, ids not shown keep their places', () => {
    const got = dropChannel('x', 'cat_a', { catId: 'cat_a', index: 2 }, cats, shown);
    expect(got).toEqual({
      kind: 'shared',
      categories: [
        { id: 'cat_a', name: 'A', channelIds: ['hidden', 'y', 'x'] },
        { id: 'cat_b', name: 'B', channelIds: ['z'] },
      ],
    });
    // The input is not changed.
    expect(cats[0].channelIds).toEqual(['x', 'hidden', 'y']);
  });

  test('from a custom section to another, at the top', () => {
    const got = dropChannel('y', 'cat_a', { catId: 'cat_b', index: 0 }, cats, shown);
    expect(got?.kind === 'shared' && got.categories.map((c) => c.channelIds)).toEqual([
      ['x', 'hidden'],
      ['y', 'z'],
    ]);
  });

  test('onto "Text Channels" makes it uncategorised', () => {
    const got = dropChannel('z', 'cat_b', { catId: '__text', index: 0 }, cats, shown);
    expect(got?.kind === 'shared' && got.categories.map((c) => c.channelIds)).toEqual([['x', 'hidden', 'y'], []]);
  });

  test('from one built-in section to the other saves the unchanged categories', () => {
    const got = dropChannel('t1', '__text', { catId: '__voice', index: 0 }, cats, shown);
    expect(got).toEqual({ kind: 'shared', categories: cats });
  });

  test('onto a section no category names inserts nowhere', () => {
    const got = dropChannel('x', 'cat_a', { catId: 'cat_gone', index: 0 }, cats, shown);
    expect(got?.kind === 'shared' && got.categories.map((c) => c.channelIds)).toEqual([['hidden', 'y'], ['z']]);
  });
});

describe('dropping a section', () => {
  const order = ['__text', 'cat_a', '__voice'];
  test.each<[string, string, number, string[] | null]>([
    ['onto the upper half of itself: nothing', 'cat_a', 1, null],
    ['just below itself: the unchanged order is saved', 'cat_a', 2, order],
    ['to the top', '__voice', 0, ['__voice', '__text', 'cat_a']],
    ['to the end', '__text', 3, ['cat_a', '__voice', '__text']],
    ['unknown section: nothing', 'cat_x', 0, null],
  ])('%s', (_, id, index, want) => {
    expect(dropSection(order, order, id, index)).toEqual(want);
  });

  test('sections of the order that are not shown keep their places', () => {
    expect(dropSection(['__text', 'cat_hidden', 'cat_a', '__voice'], ['__text', 'cat_a', '__voice'], '__voice', 0)).toEqual([
      '__voice',
      '__text',
      'cat_hidden',
      'cat_a',
    ]);
  });
});

test('a damaged stored record counts as empty, entry by entry', () => {
  expect(readStoredOrders('x')).toEqual({});
  expect(readStoredOrders([1])).toEqual({});
  expect(readStoredOrders({ s1: { text: ['a', 2], voice: ['v'] }, s2: 'bad', s3: { text: ['b'] } })).toEqual({
    s1: { text: [], voice: ['v'] },
    s3: { text: ['b'], voice: [] },
  });
});
