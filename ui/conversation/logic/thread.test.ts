import { expect, test } from 'vitest';
import { repliers, startsGroup, typingText } from './thread';

const e = (senderId: string, timestamp: number) => ({ senderId, timestamp });

test('repliers: distinct senders after the root, first appearance, at most three', () => {
  const list = [e('@root', 0), e('@b', 1), e('@c', 2), e('@b', 3), e('@root', 4), e('@d', 5), e('@e', 6)];
  expect(repliers(list).map((x) => x.senderId)).toEqual(['@b', '@c', '@root']);
  expect(repliers([e('@root', 0)])).toEqual([]);
});

test.each([
  ['the same sender 300000 ms later', [e('@a', 0), e('@a', 300_000)], false],
  ['the same sender 300001 ms later', [e('@a', 0), e('@a', 300_001)], true],
  ['another sender at once', [e('@a', 0), e('@b', 0)], true],
])('a reply of %s', (_name, list, want) => {
  expect(startsGroup(list, 1)).toBe(want);
});

test.each([
  [[], ''],
  [['Ann'], 'Ann is typing...'],
  [['Ann', 'Bob'], 'Ann and Bob are typing...'],
  [['Ann', 'Bob', 'Cy', 'Di'], 'Ann and 3 others are typing...'],
])('typing line of %j', (names, want) => {
  expect(typingText(names)).toBe(want);
});
