// The page title: the application name, led by the unread count of joined,
// unmuted rooms. Written after every sync pass, and only when it changes.

import { useChannelPrefsStore } from './channel-prefs-store';
import { useRoomStore, type RoomMap } from './room-store';
import type { ChannelPrefs, RoomSummary } from './types';
import { unreadTitle, unreadTotal } from './logic/unread-title';

type Prefs = Readonly<Record<string, ChannelPrefs>>;

// The unread total of a rooms map, with the preferences it was counted
// under. A pass that replaces a few summaries derives the new map's total
// from the old one's (`carryUnreadTotal`), so the title costs no walk over
// every room; any other map, or changed preferences, is counted afresh.
const totals = new WeakMap<RoomMap, { prefs: Prefs; total: number }>();

function unreadOf(summary: RoomSummary | undefined, prefs: Prefs): number {
  if (!summary || !(summary.unreadCount > 0) || summary.membership !== 'join' || prefs[summary.roomId]?.isMuted) return 0;
  return summary.unreadCount;
}

/**
 * Notes the unread total of `next`, which holds `previous`'s summaries but
 * for those of `changed` (each id either in both or in neither). Only where
 * `previous`'s total is known under the current preferences, and only with
 * whole counts: others are summed afresh when the title is written.
 */
export function carryUnreadTotal(previous: RoomMap, next: RoomMap, changed: Iterable<string>): void {
  const prefs = useChannelPrefsStore.getState().prefs;
  const known = totals.get(previous);
  if (!known || known.prefs !== prefs || !Number.isSafeInteger(known.total)) return;
  let total = known.total;
  for (const id of changed) {
    const before = unreadOf(previous.get(id), prefs);
    const after = unreadOf(next.get(id), prefs);
    total += after - before;
    // Counts from the server beyond exact integers are not summed piecewise.
    if (!Number.isSafeInteger(before) || !Number.isSafeInteger(after) || !Number.isSafeInteger(total)) return;
  }
  totals.set(next, { prefs, total });
}

/** Writes the unread total of joined, unmuted rooms into the page title, unless it is there already. */
export function updateUnreadTitle(): void {
  const prefs = useChannelPrefsStore.getState().prefs;
  const rooms = useRoomStore.getState().rooms;
  let known = totals.get(rooms);
  if (!known || known.prefs !== prefs) {
    known = { prefs, total: unreadTotal(rooms.values(), (id) => prefs[id]?.isMuted ?? false) };
    totals.set(rooms, known);
  }
  const title = unreadTitle(known.total);
  if (typeof document !== 'undefined' && document.title !== title) document.title = title;
}
