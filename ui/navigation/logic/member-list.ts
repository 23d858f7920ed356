// The member sidebar's rows: members grouped by role, and the window of rows
// that a scroll position shows.

import type { RoomMember } from '../types';

export type MemberListItem = { kind: 'heading'; title: string; count: number; first: boolean } | { kind: 'member'; member: RoomMember };

const GROUPS = [
  { title: 'Owner', min: 100 },
  { title: 'Admins', min: 50 },
  { title: 'Moderators', min: 25 },
  { title: 'Members', min: -Infinity },
] as const;

/** The members by level (highest first) then name, under a heading per non-empty group. */
export function memberListItems(members: readonly RoomMember[], locale?: string): MemberListItem[] {
  const collator = new Intl.Collator(locale);
  const sorted = [...members].sort((a, b) => b.powerLevel - a.powerLevel || collator.compare(a.displayName, b.displayName));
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
