import { expect, test } from 'vitest';
import { roomSummary } from '../../../testing/fixtures/summary';
import { badgeText, railTotals } from './rail';

test('totals: spaces and left rooms count nothing; hidden and unjoined parents keep their rooms', () => {
  const t = railTotals([
    roomSummary('!home', { unreadCount: 2 }),
    roomSummary('!dm', { unreadCount: 1, isDm: true }),
    roomSummary('!left', { unreadCount: 9, membership: 'leave' }),
    roomSummary('!leftChild', { unreadCount: 4, membership: 'leave', parentSpaceId: '!space' }),
    roomSummary('!space', { isSpace: true, unreadCount: 50 }),
    roomSummary('!child', { unreadCount: 3, parentSpaceId: '!space' }),
    // The parent is not joined (no summary of its own), or it is hidden: still its total.
    roomSummary('!orphan', { unreadCount: 5, parentSpaceId: '!unjoined' }),
  ]);
  expect(t.home).toBe(3);
  expect(Object.fromEntries(t.bySpace)).toEqual({ '!space': 3, '!unjoined': 5 });
});

test.each([
  [99, '99'],
  [100, '99+'],
  [1, '1'],
])('%i shows as %s', (n, text) => {
  expect(badgeText(n)).toBe(text);
});
