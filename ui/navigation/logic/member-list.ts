// The member sidebar's rows: members grouped by role, and the window of rows
// that a scroll position shows.

import type { RoomMember } from '@/sync/types';

export type MemberListItem = { kind: 'heading'; title: string; count: number; first: boolean } | { kind: 'member'; member: RoomMember };

const GROUPS = [
  { title: 'Owner', min: 100 },
  { title: 'Admins', min: 50 },
  { title: 'Moderators', min: 25 },
  { title: 'Members', min: -Infinity },
] as const;

// Building a collator is costly next to sorting a room's members; one per locale is kept.
const collators = new Map<string, Intl.Collator>();
function collatorFor(locale: string | undefined): Intl.Collator {
  const key = locale ?? '';
  let c = collators.get(key);
  if (!c) {
    c = new Intl.Collator(locale);
    collators.set(key, c);
  }
  return c;
}

/**
 * Sorts members by name; remembers the last order, so a list whose names did
 * not change (only levels) is not compared again. The order is kept as the
 * sorted list itself: a first sort pays for nothing more. Where each member
 * stands in it is noted at the first list that reuses the order, and kept
 * while the order stays.
 */
export function createNameSorter(locale?: string): (members: readonly RoomMember[]) => readonly RoomMember[] {
  const collator = collatorFor(locale);
  let last: readonly RoomMember[] = [];
  let position: Map<string, number> | null = null;
  const reuse = (members: readonly RoomMember[]): RoomMember[] | null => {
    if (members.length === 0 || members.length !== last.length) return null;
    position ??= new Map(last.map((m, i) => [m.userId, i]));
    const order = new Array<RoomMember>(members.length);
    for (const now of members) {
      const at = position.get(now.userId);
      // An unknown or renamed member, or one listed twice, needs a new sort.
      if (at === undefined || order[at] !== undefined || last[at].displayName !== now.displayName) return null;
      order[at] = now;
    }
    return order;
  };
  return (members) => {
    const order = reuse(members);
    if (order) {
      last = order;
      return order;
    }
    const sorted = [...members].sort((a, b) => collator.compare(a.displayName, b.displayName));
    last = sorted;
    position = null;
    return sorted;
  };
}

/**
 * The members by level (highest first) then name, under a heading per
 * non-empty group. `sortByName` may be a remembering sorter from
 * `createNameSorter`.
 */
export function memberListItems(
  members: readonly RoomMember[],
  locale?: string,
  sortByName: (members: readonly RoomMember[]) => readonly RoomMember[] = createNameSorter(locale),
): MemberListItem[] {
  // A room has few distinct levels: the members go to one bucket per level in
  // name order, and the buckets are read highest level first.
  const byLevel = new Map<number, RoomMember[]>();
  for (const member of sortByName(members)) {
    const bucket = byLevel.get(member.powerLevel);
    if (bucket) bucket.push(member);
    else byLevel.set(member.powerLevel, [member]);
  }
  const sorted: RoomMember[] = [];
  for (const level of [...byLevel.keys()].sort((a, b) => b - a)) for (const member of byLevel.get(level)!) sorted.push(member);
  const items: MemberListItem[] = [];
  let at = 0;
  for (const group of GROUPS) {
    const start = at;
    while (at < sorted.length && sorted[at].powerLevel >= group.min) at++;
    if (at === start) continue;
    items.push({ kind: 'heading', title: group.title, count: at - start, first: items.length === 0 });
    for (let k = start; k < at; k++) items.push({ kind: 'member', member: sorted[k] });
  }
  return items;
}

export const HEADING_HEIGHT = 28;
export const GROUP_GAP = 16;
export const MEMBER_ROW_HEIGHT = 44;

export function itemHeight(item: MemberListItem): number {
  return item.kind === 'member' ? MEMBER_ROW_HEIGHT : HEADING_HEIGHT + (item.first ? 0 : GROUP_GAP);
}

/** The top offset of every item, and the total height after the last one. */
export function itemOffsets(items: readonly MemberListItem[]): { offsets: number[]; total: number } {
  const offsets = new Array<number>(items.length);
  let y = 0;
  for (let i = 0; i < items.length; i++) {
    offsets[i] = y;
    y += itemHeight(items[i]);
  }
  return { offsets, total: y };
}

/**
 * The items to draw for a viewport: [start, end) covering scrollTop to
 * scrollTop + height, with `overscan` extra items on each side.
 */
export function visibleRange(offsets: readonly number[], total: number, scrollTop: number, height: number, overscan = 4): [number, number] {
  const n = offsets.length;
  if (n === 0) return [0, 0];
  const top = Math.max(0, Math.min(scrollTop, total));
  const bottom = top + Math.max(0, height);
  // The last item whose top is at or above `top`.
  let lo = 0;
  let hi = n - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (offsets[mid] <= top) lo = mid;
    else hi = mid - 1;
  }
  let end = lo;
  while (end < n && offsets[end] < bottom) end++;
  return [Math.max(0, lo - overscan), Math.min(n, Math.max(end, lo + 1) + overscan)];
}
