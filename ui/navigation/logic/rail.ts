// What the space rail shows: the unread totals of Home and of each space.

import type { RoomSummary } from '@/sync/types';

export interface RailTotals {
  home: number;
  bySpace: ReadonlyMap<string, number>;
}

/**
 * Each room's unread count added to its parent space (joined or not, hidden
 * or not), or to Home without a parent. Spaces count nothing themselves, and
 * neither do rooms the user has left: their last count can never be cleared.
 */
export function railTotals(rooms: Iterable<RoomSummary>): RailTotals {
  let home = 0;
  const bySpace = new Map<string, number>();
  for (const r of rooms) {
    if (r.isSpace || r.membership === 'leave') continue;
    const n = Number.isFinite(r.unreadCount) && r.unreadCount > 0 ? r.unreadCount : 0;
    if (r.parentSpaceId === null) home += n;
    else bySpace.set(r.parentSpaceId, (bySpace.get(r.parentSpaceId) ?? 0) + n);
  }
  return { home, bySpace };
}

export function badgeText(total: number): string {
  return total > 99 ? '99+' : String(total);
}

/** The selection marker's height: 40 selected, 8 with unread messages, else hidden (0). */
export function markerHeight(selected: boolean, total: number): number {
  return selected ? 40 : total > 0 ? 8 : 0;
}
