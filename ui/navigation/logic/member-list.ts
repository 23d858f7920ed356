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

/** Sorts members by name, remembering the last order. */
export interface NameSorter {
  (members: readonly RoomMember[]): readonly RoomMember[];
  /** The members in the remembered order when it still holds for them (only levels changed), else null. */
  remembered(members: readonly RoomMember[]): readonly RoomMember[] | null;
}

/**
 * Sorts members by name; remembers the last order, so a list whose names did
 * not change (only levels) is not compared again. The order is kept as the
 * sorted list itself: a first sort pays for nothing more. Where each member
 * stands in it is noted at the first list that reuses the order, and kept
 * while the order stays.
 */
export function createNameSorter(locale?: string): NameSorter {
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
  const remembered = (members: readonly RoomMember[]) => {
    const order = reuse(members);
    if (order) last = order;
    return order;
  };
  const sorter = (members: readonly RoomMember[]) => {
    const order = remembered(members);
    if (order) return order;
    const sorted = [...members].sort((a, b) => collator.compare(a.displayName, b.displayName));
    last = sorted;
    position = null;
    return sorted;
  };
  return Object.assign(sorter, { remembered });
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
  return itemsOf(sortByName(members));
}

interface LevelGroup {
  readonly heading: MemberListItem & { kind: 'heading' };
  /** The group's members, one bucket per level, highest first, each in the order given. */
  readonly buckets: readonly (readonly RoomMember[])[];
}

// A room has few distinct levels: the members go to one bucket per level in
// the order given, and the buckets are read highest level first into the
// role groups that have members.
function levelGroups(members: readonly RoomMember[]): LevelGroup[] {
  const byLevel = new Map<number, RoomMember[]>();
  for (const member of members) {
    const bucket = byLevel.get(member.powerLevel);
    if (bucket) bucket.push(member);
    else byLevel.set(member.powerLevel, [member]);
  }
  const levels = [...byLevel.keys()].sort((a, b) => b - a);
  const groups: LevelGroup[] = [];
  let at = 0;
  for (const group of GROUPS) {
    const buckets: RoomMember[][] = [];
    let count = 0;
    for (; at < levels.length && levels[at] >= group.min; at++) {
      const bucket = byLevel.get(levels[at])!;
      buckets.push(bucket);
      count += bucket.length;
    }
    if (count > 0) groups.push({ heading: { kind: 'heading', title: group.title, count, first: groups.length === 0 }, buckets });
  }
  return groups;
}

/** The items of members already in name order. */
function itemsOf(byName: readonly RoomMember[]): MemberListItem[] {
  const items: MemberListItem[] = [];
  for (const { heading, buckets } of levelGroups(byName)) {
    items.push(heading);
    for (const bucket of buckets) for (const member of bucket) items.push({ kind: 'member', member });
  }
  return items;
}

/**
 * The member list as the sidebar reads it: where each item stands, and the
 * items of a window. The headings, their counts and the heights need no
 * order of names; a list drawn anew at its top orders only the members it
 * shows, each picked from the rest in the order that a full sort gives (ties
 * of level and name in the members' own order), and the whole list is put in
 * order once a window needs more, or `complete` asks for it.
 */
export interface MemberListOutline {
  readonly offsets: readonly number[];
  readonly total: number;
  /** Items [start, end). */
  slice(start: number, end: number): MemberListItem[];
  /** Puts the whole list in order now (and the sorter learns it). */
  complete(): void;
}

// The most items a window may reach and still be picked without the full order.
const PICKED_MAX = 64;

export function memberListOutline(
  members: readonly RoomMember[],
  locale?: string,
  sortByName: NameSorter = createNameSorter(locale),
): MemberListOutline {
  let items: MemberListItem[] | null = null;
  const remembered = sortByName.remembered(members);
  if (remembered) items = itemsOf(remembered);
  const complete = () => (items ??= itemsOf(sortByName(members)));
  if (items) {
    const { offsets, total } = itemOffsets(items);
    return { offsets, total, slice: (start, end) => items!.slice(start, end), complete };
  }

  // The groups with each level in the members' own order.
  const groups = levelGroups(members);
  const offsets: number[] = [];
  let y = 0;
  for (const { heading } of groups) {
    offsets.push(y);
    y += itemHeight(heading);
    for (let k = 0; k < heading.count; k++, y += MEMBER_ROW_HEIGHT) offsets.push(y);
  }

  const collator = collatorFor(locale);
  const before = (a: RoomMember, b: RoomMember) => b.powerLevel - a.powerLevel || collator.compare(a.displayName, b.displayName);
  // The first `n` members of a group in list order. They are met level by
  // level and in their own order within a level, so one that ties with a
  // picked member goes after it, as it would in a stable sort.
  const pick = (buckets: LevelGroup['buckets'], n: number): RoomMember[] => {
    const picked: RoomMember[] = [];
    for (const bucket of buckets) {
      for (const member of bucket) {
        if (picked.length === n && before(member, picked[n - 1]) >= 0) continue;
        let lo = 0;
        let hi = picked.length;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          if (before(member, picked[mid]) < 0) hi = mid;
          else lo = mid + 1;
        }
        picked.splice(lo, 0, member);
        if (picked.length > n) picked.pop();
      }
    }
    return picked;
  };
  const slice = (start: number, end: number): MemberListItem[] => {
    end = Math.min(end, offsets.length);
    if (items || end > PICKED_MAX) return complete().slice(start, end);
    const head: MemberListItem[] = [];
    for (const { heading, buckets } of groups) {
      if (head.length >= end) break;
      head.push(heading);
      const n = Math.min(heading.count, end - head.length);
      if (n > 0) for (const member of pick(buckets, n)) head.push({ kind: 'member', member });
    }
    return head.slice(start, end);
  };
  return { offsets, total: y, slice, complete };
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
