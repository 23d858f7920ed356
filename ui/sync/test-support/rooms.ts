// Real matrix-js-sdk clients, rooms and events for unit tests, built in
// memory: nothing here talks to a homeserver.

import { createClient, MatrixEvent, NotificationCountType, Room, type MatrixClient } from 'matrix-js-sdk';

export const ME = '@me:hs.test';
export const HS_URL = 'http://127.0.0.1:9';

export function makeClient(userId: string | null = ME): MatrixClient {
  return createClient({ baseUrl: HS_URL, userId: userId ?? undefined, accessToken: 'token', deviceId: 'DEVICE' });
}

let counter = 0;

export interface EventSpec {
  type: string;
  content: Record<string, unknown>;
  stateKey?: string;
  sender?: string;
  ts?: number;
  unsigned?: Record<string, unknown>;
}

export function makeEvent(roomId: string, e: EventSpec): MatrixEvent {
  counter += 1;
  return new MatrixEvent({
    event_id: `$e${counter}`,
    room_id: roomId,
    type: e.type,
    content: e.content,
    sender: e.sender ?? ME,
    origin_server_ts: e.ts ?? 1_000 + counter,
    ...(e.stateKey !== undefined ? { state_key: e.stateKey } : {}),
    ...(e.unsigned ? { unsigned: e.unsigned } : {}),
  });
}

export const member = (userId: string, membership: string, extra: Partial<EventSpec> & { content?: Record<string, unknown> } = {}): EventSpec => ({
  type: 'm.room.member',
  stateKey: userId,
  sender: extra.sender ?? userId,
  content: { membership, ...(extra.content ?? {}) },
  unsigned: extra.unsigned,
});

export interface RoomSpec {
  roomId: string;
  /** State events; a space gets its create type from `creation_content`-like `m.room.create` content. */
  state?: EventSpec[];
  timeline?: EventSpec[];
  unread?: number;
}

/** A room held by the client (found by `getRoom`/`getRooms`). */
export async function addRoom(client: MatrixClient, spec: RoomSpec): Promise<Room> {
  const room = new Room(spec.roomId, client, client.getUserId() ?? '');
  const state = (spec.state ?? []).map((e) => makeEvent(spec.roomId, e));
  room.currentState.setStateEvents(state);
  const membership = room.getMember(client.getUserId() ?? '')?.membership;
  if (membership) room.updateMyMembership(membership);
  if (spec.timeline?.length) {
    await room.addLiveEvents(
      spec.timeline.map((e) => makeEvent(spec.roomId, e)),
      { addToState: false },
    );
  }
  if (spec.unread !== undefined) room.setUnreadNotificationCount(NotificationCountType.Total, spec.unread);
  client.store.storeRoom(room);
  return room;
}

/** Adds state to a held room the way sync does, so its state events fire. */
export function addState(room: Room, events: EventSpec[]): MatrixEvent[] {
  const made = events.map((e) => makeEvent(room.roomId, e));
  room.currentState.setStateEvents(made);
  return made;
}

export const create = (type?: string): EventSpec => ({
  type: 'm.room.create',
  stateKey: '',
  content: type ? { creator: ME, type } : { creator: ME },
});

/** A child link; `null` gives a content without `via` (a removed child). */
export const spaceChild = (childId: string, via: unknown = ['hs.test']): EventSpec => ({
  type: 'm.space.child',
  stateKey: childId,
  content: via === null ? {} : { via },
});
