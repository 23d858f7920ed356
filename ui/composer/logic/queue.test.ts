import { expect, test } from 'vitest';
import { nextIdAfter, readQueue } from './queue';

const text = (id: unknown, body = 'b', userId: unknown = '@me:hs') => ({ id, userId, roomId: '!r', payload: { kind: 'text', body }, timestamp: 1 });

test.each([
  ['not an array', '{"a":1}', []],
  ['null', null, []],
  ['ill-shaped items dropped', [text(1), { id: 2 }, text('3'), { ...text(4), payload: { kind: 'edit', body: 'x' } }, 5, text(6)], [1, 6]],
  ['colliding ids made unique above all others', [text(2, 'a'), text(2, 'b'), text(5, 'c'), text(5, 'd')], [2, 6, 5, 7]],
  // Written before items named their account: nobody may send them.
  ['items naming no account dropped', [{ ...text(1), userId: undefined }, text(2, 'b', ''), text(3, 'c', 7), text(4)], [4]],
])('reading a stored queue: %s', (_name, stored, ids) => {
  expect(readQueue(stored).map((m) => m.id)).toEqual(ids);
});

test('new ids go above every restored id', () => {
  const restored = readQueue([text(7), text(3)]);
  expect(nextIdAfter(0, restored)).toBe(8);
  expect(nextIdAfter(10, restored)).toBe(11);
  expect(nextIdAfter(0, [])).toBe(1);
});

test('a stored thread reply is read back whole; one without its root is dropped', () => {
  const thread = { kind: 'thread', body: 'in thread', rootId: '$root', replyToEventId: '$last', roomId: '!r' };
  const stored = [
    { id: 1, userId: '@me:hs', roomId: '!r', payload: thread, timestamp: 1 },
    { id: 2, userId: '@me:hs', roomId: '!r', payload: { ...thread, rootId: 7 }, timestamp: 1 },
  ];
  expect(readQueue(stored)).toEqual([{ id: 1, userId: '@me:hs', roomId: '!r', payload: thread, timestamp: 1 }]);
});
