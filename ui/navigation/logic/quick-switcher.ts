// The quick switcher's results: joined rooms that the user may see, by
// recency, and for a query those whose name or id contains it, names that
// begin with it first.

import type { RoomSummary } from '@/sync/types';

export const MAX_RESULTS = 15;

type Candidate = Pick<RoomSummary, 'roomId' | 'name' | 'isSpace' | 'membership' | 'lastMessageTs' | 'minPowerLevelToView' | 'myPowerLevel'>;

/** Whether the room is listed at all: a joined room, not a space, that the user's power level may see. */
export function isCandidate(room: Candidate): boolean {
  if (room.isSpace || room.membership !== 'join') return false;
  const min = room.minPowerLevelToView ?? 0;
  return !(min > 0 && (room.myPowerLevel ?? 0) < min);
}

const byRecency = (a: Candidate, b: Candidate) => b.lastMessageTs - a.lastMessageTs;

/** At most 15 rooms for the query, in the order shown. Equal time stamps keep the rooms' given order. */
export function switcherResults<T extends Candidate>(rooms: Iterable<T>, query: string): T[] {
  const candidates: T[] = [];
  for (const room of rooms) if (isCandidate(room)) candidates.push(room);
  if (query.trim() === '') return candidates.sort(byRecency).slice(0, MAX_RESULTS);
  // Plain text: no character of the query has a meaning of its own.
  const q = query.toLowerCase();
  const starting: T[] = [];
  const containing: T[] = [];
  for (const room of candidates) {
    const name = room.name.toLowerCase();
    if (name.startsWith(q)) starting.push(room);
    else if (name.includes(q) || room.roomId.toLowerCase().includes(q)) containing.push(room);
  }
  return [...starting.sort(byRecency), ...containing.sort(byRecency)].slice(0, MAX_RESULTS);
}

/** The highlight after an arrow key: it stops at the first and the last result. */
export function movedHighlight(current: number, count: number, key: 'ArrowDown' | 'ArrowUp'): number {
  if (count === 0) return 0;
  return key === 'ArrowDown' ? Math.min(current + 1, count - 1) : Math.max(current - 1, 0);
}

/** The unread badge's text. */
export function unreadBadge(count: number): string {
  return count > 99 ? '99+' : String(count);
}
