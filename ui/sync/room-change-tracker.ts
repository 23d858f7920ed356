// Which rooms changed since the last sync pass, from the library's own events,
// so a pass can rebuild only those summaries. A client that is not tracked,
// the first pass, the pass after a sync error and one pass every ten minutes
// rebuild everything.

import {
  ClientEvent,
  MatrixEventEvent,
  RoomEvent,
  RoomStateEvent,
  SyncState,
  type MatrixClient,
  type MatrixEvent,
  type Room,
  type RoomState,
} from 'matrix-js-sdk';

// Every change a summary reads comes with one of the events below, so the
// full rebuild is only a safety net; it rebuilds a thousand summaries, so an
// idle session must not run it often (its long polls come every 30 s).
export const FULL_REBUILD_INTERVAL_MS = 10 * 60_000;

/** State types that change which rooms are spaces or which space a room belongs to. */
const STRUCTURE_TYPES = new Set(['m.space.child', 'm.room.create']);
/** Account data that changes which rooms are direct messages. */
const DIRECT_TYPE = 'm.direct';

export interface RoomChanges {
  /** Rebuild every room. */
  full: boolean;
  /** Rooms were added or removed, or space links or m.direct changed: resolve parents, children and direct messages again. */
  structure: boolean;
  /** Rooms whose summary may have changed. */
  rooms: ReadonlySet<string>;
}

class RoomChangeTracker {
  rooms = new Set<string>();
  full = true;
  structure = true;
  lastFullAt = 0;

  take(now: number): RoomChanges {
    const full = this.full || now - this.lastFullAt >= FULL_REBUILD_INTERVAL_MS;
    const changes: RoomChanges = { full, structure: full || this.structure, rooms: this.rooms };
    this.rooms = new Set();
    this.full = false;
    this.structure = false;
    if (full) this.lastFullAt = now;
    return changes;
  }
}

const trackers = new WeakMap<MatrixClient, RoomChangeTracker>();
const EVERYTHING: RoomChanges = { full: true, structure: true, rooms: new Set() };

/** Starts recording room changes of the client (once per client). */
export function trackRoomChanges(client: MatrixClient): void {
  if (trackers.has(client)) return;
  const t = new RoomChangeTracker();
  trackers.set(client, t);
  const room = (r: Room | undefined) => {
    if (r) t.rooms.add(r.roomId);
  };
  const structural = (r: Room | undefined) => {
    room(r);
    t.structure = true;
  };
  const watchRoom = (r: Room) => {
    r.on(RoomEvent.UnreadNotifications, () => room(r));
    r.on(RoomEvent.Summary, () => room(r));
    r.on(RoomEvent.CurrentStateUpdated, () => structural(r));
  };

  client.on(RoomEvent.Timeline, (_e: MatrixEvent, r: Room | undefined) => room(r));
  client.on(RoomEvent.TimelineReset, (r: Room | undefined) => structural(r));
  client.on(RoomEvent.LocalEchoUpdated, (_e: MatrixEvent, r: Room) => room(r));
  client.on(RoomEvent.Name, (r: Room) => room(r));
  client.on(RoomEvent.MyMembership, (r: Room) => structural(r));
  client.on(RoomStateEvent.Update, (state: RoomState) => t.rooms.add(state.roomId));
  // A message decrypted (or failing to) after its sync changes the room's preview.
  client.on(MatrixEventEvent.Decrypted, (e: MatrixEvent) => {
    const id = e.getRoomId();
    if (id) t.rooms.add(id);
  });
  client.on(RoomStateEvent.Events, (e: MatrixEvent) => {
    const id = e.getRoomId();
    if (id) t.rooms.add(id);
    if (STRUCTURE_TYPES.has(e.getType())) t.structure = true;
  });
  client.on(ClientEvent.Room, (r: Room) => {
    structural(r);
    watchRoom(r);
  });
  client.on(ClientEvent.DeleteRoom, (roomId: string) => {
    t.rooms.add(roomId);
    t.structure = true;
  });
  client.on(ClientEvent.AccountData, (e: MatrixEvent) => {
    if (e.getType() === DIRECT_TYPE) t.structure = true;
  });
  client.on(ClientEvent.Sync, (state: SyncState) => {
    if (state === SyncState.Error || state === SyncState.Reconnecting) t.full = true;
  });
  for (const r of client.getRooms()) watchRoom(r);
}

/** The changes since the last call; everything for a client that is not tracked. */
export function takeRoomChanges(client: MatrixClient, now = Date.now()): RoomChanges {
  return trackers.get(client)?.take(now) ?? EVERYTHING;
}
