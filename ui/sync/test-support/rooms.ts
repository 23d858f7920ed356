// Real matrix-js-sdk clients, rooms and events for unit tests, built in
// memory: nothing here talks to a homeserver.

import { createClient, MatrixEvent, NotificationCountType, Room, type MatrixClient } from 'matrix-js-sdk';

export const ME = '@me:hs.test';
export const HS_URL = 'http://127.0.0.1:9';

export function makeClient(userId: string | null = ME): MatrixClient {
  return createClient({ baseUrl: HS_URL, userId: userId ?? undefined, accessToken: 'token', deviceId: 'DEVICE' });
}

let counter = 0;

export interface EventFixture {
  type: string;
  content: Record<string, unknown>;
  stateKey?: string;
  sender?: string;
  ts?: number;
  unsigned?: Record<string, unknown>;
}

export function makeEvent(roomId: string, e: EventFixture): MatrixEvent {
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

export const member = (
  userId: string,
  membership: string,
  extra: Partial<EventFixture> & { content?: Record<string, unknown> } = {},
): EventFixture => ({
  type: 'm.room.member',
  stateKey: userId,
  sender: extra.sender ?? userId,
  content: { membership, ...(extra.content ?? {}) },
  unsigned: extra.unsigned,
});

export interface RoomFixture {
  roomId: string;
  /** State events; a space gets its create type from `creation_content`-like `m.room.create` content. */
  state?: EventFixture[];
  timeline?: EventFixture[];
  unread?: number;
}

/** A room held by the client (found by `getRoom`/`getRooms`). */
export async function addRoom(client: MatrixClient, fixture: RoomFixture): Promise<Room> {
  const room = new Room(fixture.roomId, client, client.getUserId() ?? '');
  const state = (fixture.state ?? []).map((e) => makeEvent(fixture.roomId, e));
  room.currentState.setStateEvents(state);
  const membership = room.getMember(client.getUserId() ?? '')?.membership;
  if (membership) room.updateMyMembership(membership);
  if (fixture.timeline?.length) {
    await room.addLiveEvents(
      fixture.timeline.map((e) => makeEvent(fixture.roomId, e)),
      { addToState: false },
    );
  }
  if (fixture.unread !== undefined) room.setUnreadNotificationCount(NotificationCountType.Total, fixture.unread);
  client.store.storeRoom(room);
  return room;
}

/** Adds state to a held room the way sync does, so its state events fire. */
export function addState(room: Room, events: EventFixture[]): MatrixEvent[] {
  const made = events.map((e) => makeEvent(room.roomId, e));
  room.currentState.setStateEvents(made);
  return made;
}

export const create = (type?: string): EventFixture => ({
  type: 'm.room.create',
  stateKey: '',
  content: type ? { creator: ME, type } : { creator: ME },
});

/** A child link; `null` gives a content without `via` (a removed child). */
export const spaceChild = (childId: string, via: unknown = ['hs.test']): EventFixture => ({
  type: 'm.space.child',
  stateKey: childId,
  content: via === null ? {} : { via },
});

/** Account data of the client's user, as sync would have stored it. */
export function setAccountData(client: MatrixClient, type: string, content: Record<string, unknown>): MatrixEvent {
  const event = new MatrixEvent({ type, content });
  client.store.storeAccountDataEvents([event]);
  return event;
}

/** A parent link from a child room to a space. */
export const spaceParent = (spaceId: string, canonical: boolean, via: unknown = ['hs.test']): EventFixture => ({
  type: 'm.space.parent',
  stateKey: spaceId,
  content: { via, ...(canonical ? { canonical: true } : {}) },
});
