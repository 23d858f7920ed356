// The user's own reading of a room, as an input to the room list: once the
// user has read a room ("Mark as Read", or the timeline shown to its end), its
// badge shows no unread messages until the homeserver's count catches up
// with the receipt, or something new arrives. The mark is read wherever a
// summary is built, so a later sync pass keeps the badge cleared instead of
// writing the count it saw before over it.

import { NotificationCountType, type MatrixClient, type Room } from 'matrix-js-sdk';

interface ReadMark {
  /** The library's unread count when the user read the room. */
  count: number;
  /** The last event of the room's live timeline then. */
  lastEventId: string | null;
}

// Per client, so every way a session ends (its client dropped) ends its marks.
const marks = new WeakMap<MatrixClient, Map<string, ReadMark>>();

function lastEventId(room: Room): string | null {
  const events = room.getLiveTimeline().getEvents();
  return events[events.length - 1]?.getId() ?? null;
}

/**
 * Records that the user has read the room to its end. True when that changes
 * what its summary shows (it must be rebuilt), false when the room has no
 * unread count or was marked read at this very point already.
 */
export function setReadMark(client: MatrixClient, room: Room): boolean {
  const count = room.getUnreadNotificationCount(NotificationCountType.Total) || 0;
  let map = marks.get(client);
  if (count === 0) {
    map?.delete(room.roomId);
    return false;
  }
  if (!map) marks.set(client, (map = new Map()));
  const mark = { count, lastEventId: lastEventId(room) };
  const before = map.get(room.roomId);
  map.set(room.roomId, mark);
  return !before || before.count !== mark.count || before.lastEventId !== mark.lastEventId;
}

/**
 * The unread count a room's summary shows: 0 while the user's read mark
 * stands, that is while the library still reports the count the user read
 * and nothing has arrived since; otherwise the library's count (and the
 * mark is spent).
 */
export function unreadAfterReadMark(client: MatrixClient, room: Room, count: number): number {
  const map = marks.get(client);
  const mark = map?.get(room.roomId);
  if (!mark) return count;
  if (count === mark.count && lastEventId(room) === mark.lastEventId) return 0;
  map!.delete(room.roomId);
  return count;
}
