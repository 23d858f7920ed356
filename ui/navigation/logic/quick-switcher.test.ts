import { expect, test } from 'vitest';
import { movedHighlight, switcherResults } from './quick-switcher';

interface R {
  roomId: string;
  name: string;
  isSpace: boolean;
  membership: 'join' | 'invite' | 'leave';
  lastMessageTs: number;
  minPowerLevelToView: number;
  myPowerLevel: number;
  isDm?: boolean;
}

const room = (roomId: string, name: string, lastMessageTs: number, extra: Partial<R> = {}): R => ({
  roomId,
  name,
  lastMessageTs,
  isSpace: false,
  membership: 'join',
  minPowerLevelToView: 0,
  myPowerLevel: 0,
  ...extra,
});

const rooms: R[] = [
  room('!a:alpha.org', 'general', 10),
  room('!b:beta.org', 'offtopic-general', 50),
  room('!c:beta.org', 'random', 30),
  room('!s:beta.org', 'A space', 99, { isSpace: true }),
  room('!i:beta.org', 'invited', 98, { membership: 'invite' }),
  room('!h:beta.org', 'staff', 97, { minPowerLevelToView: 50, myPowerLevel: 10 }),
  room('!m:beta.org', 'mods', 5, { minPowerLevelToView: 50, myPowerLevel: 50 }),
  room('!d:beta.org', 'Dana', 40, { isDm: true }),
];

const ids = (list: R[]) => list.map((r) => r.roomId);

test.each([
  [
    'a blank query: joined, visible rooms by recency (DMs included)',
    '  ',
    ['!b:beta.org', '!d:beta.org', '!c:beta.org', '!a:alpha.org', '!m:beta.org'],
  ],
  ['names beginning with the query first', 'gen', ['!a:alpha.org', '!b:beta.org']],
  ['a fragment of the room id', 'alpha', ['!a:alpha.org']],
  ['upper case matches lower case', 'RAND', ['!c:beta.org']],
  ['a query with pattern characters is plain text', '.*(', []],
  ['a space, an invite and a hidden room never show', '.org', ['!b:beta.org', '!d:beta.org', '!c:beta.org', '!a:alpha.org', '!m:beta.org']],
])('%s', (_name, query, want) => {
  expect(ids(switcherResults(rooms, query))).toEqual(want);
});

test('at most 15, equal time stamps keep the given order', () => {
  const many = Array.from({ length: 20 }, (_, i) => room(`!r${i}:hs`, `room ${i}`, i < 10 ? 7 : 3));
  const got = ids(switcherResults(many, ''));
  expect(got).toHaveLength(15);
  expect(got.slice(0, 10)).toEqual(many.slice(0, 10).map((r) => r.roomId));
  expect(ids(switcherResults(many, 'room'))).toEqual(got);
});

test.each([
  [0, 3, 'ArrowDown', 1],
  [2, 3, 'ArrowDown', 2],
  [0, 3, 'ArrowUp', 0],
  [2, 3, 'ArrowUp', 1],
  [0, 0, 'ArrowDown', 0],
] as const)('highlight %i of %i after %s', (current, count, key, want) => {
  expect(movedHighlight(current, count, key)).toBe(want);
});
