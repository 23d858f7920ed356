import { expect, test } from 'vitest';
import { scrollState, showsHeader, widenedWindow, windowForJump } from './timeline-window';
import { formatTimestamp } from './timestamp';

test.each([
  ['the first drawn row', undefined, { senderId: '@a', timestamp: 0 }, true],
  ['the same sender 300000 ms later', { senderId: '@a', timestamp: 0 }, { senderId: '@a', timestamp: 300_000 }, false],
  ['the same sender 300001 ms later', { senderId: '@a', timestamp: 0 }, { senderId: '@a', timestamp: 300_001 }, true],
  ['another sender at once', { senderId: '@a', timestamp: 0 }, { senderId: '@b', timestamp: 0 }, true],
])('header for %s: %s', (_name, previous, row, want) => {
  expect(showsHeader(previous, row)).toBe(want);
});

test.each([
  [99, { nearBottom: true, jumpButton: false }],
  [100, { nearBottom: false, jumpButton: false }],
  [300, { nearBottom: false, jumpButton: false }],
  [301, { nearBottom: false, jumpButton: true }],
])('%i px from the bottom', (distance, want) => {
  expect(scrollState(2000 + distance, 1000, 1000)).toEqual(want);
});

test.each([
  ['widening a window of 200 in 450', () => widenedWindow(200, 450), 400],
  ['widening a window of 400 in 450', () => widenedWindow(400, 450), 450],
  ['a jump to the 260th newest of 1000', () => windowForJump(200, 1000, 1000 - 260), 310],
  ['a jump to the 1000th newest of 1000', () => windowForJump(200, 1000, 0), 1000],
  ['a jump inside the window', () => windowForJump(200, 1000, 900), 200],
])('%s', (_name, f, want) => {
  expect(f()).toBe(want);
});

test('message times: the time today, "Yesterday at" and the time, else the date', () => {
  const now = new Date(2024, 4, 10, 15, 0).getTime();
  expect(formatTimestamp(new Date(2024, 4, 10, 9, 5).getTime(), 'en-GB', now)).toBe('09:05');
  expect(formatTimestamp(new Date(2024, 4, 9, 23, 59).getTime(), 'de', now)).toBe('Yesterday at 23:59');
  expect(formatTimestamp(new Date(2024, 0, 2, 12, 0).getTime(), 'de', now)).toBe('02.01.2024');
  expect(formatTimestamp(new Date(2024, 0, 2, 12, 0).getTime(), 'en-US', now)).toBe('01/02/2024');
});
