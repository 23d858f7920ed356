import { describe, expect, test } from 'vitest';
import type { RoomMember } from '@/sync/types';
import { createNameSorter, itemOffsets, memberListItems, memberListOutline, visibleRange } from './member-list';

const m = (userId: string, powerLevel: number, displayName = userId): RoomMember => ({
  userId,
  displayName,
  avatarUrl: null,
  mxcAvatarUrl: null,
  membership: 'join',
  powerLevel,
});

test('groups by level bounds, each sorted by level then name; empty groups left out', () => {
  const items = memberListItems(
    [m('@z', 10, 'zed'), m('@a', 75, 'amy'), m('@n', -3, 'neg'), m('@o', 100, 'own'), m('@b', 10, 'bea'), m('@c', 99, 'cat')],
    'en',
  );
  expect(items.map((i) => (i.kind === 'heading' ? `${i.title} — ${i.count}${i.first ? ' first' : ''}` : i.member.userId))).toEqual([
    'Owner — 1 first',
    '@o',
    'Admins — 2',
    '@c',
    '@a',
    'Members — 3',
    '@b',
    '@z',
    '@n',
  ]);
});

test('10,000 members: the window of drawn items stays small wherever the list is scrolled', () => {
  const members = Array.from({ length: 10_000 }, (_, i) => m(`@u${i}`, i % 7 === 0 ? 50 : 0, `user ${i}`));
  const items = memberListItems(members, 'en');
  const { offsets, total } = itemOffsets(items);
  for (const top of [0, total / 2, total - 600, total]) {
    const [start, end] = visibleRange(offsets, total, top, 600);
    expect(end - start).toBeLessThan(30);
    expect(offsets[start]).toBeLessThanOrEqual(Math.min(top, total));
  }
  expect(visibleRange(offsets, total, total - 600, 600)[1]).toBe(items.length);
  expect(visibleRange([], 0, 0, 600)).toEqual([0, 0]);
});

test('a remembering sorter gives the same groups after a level change, and sorts again when a name changes', () => {
  const sorter = createNameSorter('en');
  const list = [m('@a', 0, 'carl'), m('@b', 0, 'anna'), m('@c', 0, 'bert')];
  const ids = (items: ReturnType<typeof memberListItems>) => items.map((i) => (i.kind === 'member' ? i.member.userId : i.title));
  expect(ids(memberListItems(list, 'en', sorter))).toEqual(['Members', '@b', '@c', '@a']);
  const raised = [list[0], list[1], { ...list[2], powerLevel: 50 }];
  expect(ids(memberListItems(raised, 'en', sorter))).toEqual(['Admins', '@c', 'Members', '@b', '@a']);
  expect(memberListItems(raised, 'en', sorter)[1]).toMatchObject({ member: raised[2] });
  const renamed = [{ ...list[0], displayName: 'aaron' }, list[1], list[2]];
  expect(ids(memberListItems(renamed, 'en', sorter))).toEqual(['Members', '@a', '@b', '@c']);
  // One member leaving as another joins keeps the count, not the order.
  const swapped = [renamed[0], renamed[1], m('@d', 0, 'abe')];
  expect(ids(memberListItems(swapped, 'en', sorter))).toEqual(['Members', '@a', '@d', '@b']);
  // A list of the same length naming one member twice is sorted anew, not fitted into the old order.
  const twice = [swapped[1], swapped[1], swapped[2]];
  expect(ids(memberListItems(twice, 'en', sorter))).toEqual(['Members', '@d', '@b', '@b']);
  expect(ids(memberListItems([], 'en', sorter))).toEqual([]);
  expect(ids(memberListItems(swapped, 'en', sorter))).toEqual(['Members', '@a', '@d', '@b']);
});

describe('the outline of a list drawn anew gives the items of the full order', () => {
  // Ties of level and name (the two "ann"s, the two "bo"s at 0) keep the members' own order.
  const members = [
    m('@x', 0, 'bo'),
    m('@o', 100, 'own'),
    m('@a2', 50, 'ann'),
    m('@y', 0, 'Ann'),
    m('@a1', 50, 'ann'),
    m('@z', 0, 'bo'),
    m('@k', 30, 'kim'),
    m('@n', -5, 'neg'),
    m('@e', 10, 'eve'),
    m('@c', 99, 'cat'),
    ...Array.from({ length: 40 }, (_, i) => m(`@u${i}`, i % 9 === 0 ? 1 : 0, `user ${(i * 7) % 20}`)),
  ];
  const full = memberListItems(members, 'en');
  test.each([
    ['the first row', 0, 1],
    ['the top of the list', 0, 6],
    ['past the first groups', 0, 12],
    ['a window below the top', 5, 20],
    ['a window past the picked rows', 40, 56],
    ['the whole list', 0, full.length],
  ])('%s', (_name, start, end) => {
    const outline = memberListOutline(members, 'en', createNameSorter('en'));
    expect(outline.slice(start, end)).toEqual(full.slice(start, end));
    expect({ offsets: outline.offsets, total: outline.total }).toEqual(itemOffsets(full));
  });

  test('once complete, the sorter keeps the order for a list whose levels alone change', () => {
    const sorter = createNameSorter('en');
    memberListOutline(members, 'en', sorter).complete();
    const raised = members.map((x) => (x.userId === '@z' ? { ...x, powerLevel: 50 } : x));
    expect(sorter.remembered(raised)).not.toBeNull();
    expect(memberListOutline(raised, 'en', sorter).slice(0, 80)).toEqual(memberListItems(raised, 'en'));
  });
});
