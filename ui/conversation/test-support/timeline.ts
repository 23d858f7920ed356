// Real matrix-js-sdk rooms with timelines for unit tests, wired the way sync
// wires them: the client hears the room's and the events' announcements.
// Nothing here talks to a homeserver.

import { MatrixEvent, MatrixEventEvent, Room, RoomEvent, type MatrixClient } from 'matrix-js-sdk';
import { ME, addRoom, member, type EventFixture } from '../../../testing/fixtures/rooms';

export const ROOM = '!chat:hs.test';
export const ALICE = '@alice:hs.test';
export const BOB = '@bob:hs.test';

let counter = 0;

export interface TimelineEvent {
  id?: string;
  type?: string;
  sender?: string;
  content: Record<string, unknown>;
  ts?: number;
  redacts?: string;
}

export function timelineEvent(e: TimelineEvent, roomId = ROOM): MatrixEvent {
  counter += 1;
  return new MatrixEvent({
    event_id: e.id ?? `$t${counter}`,
    room_id: roomId,
    type: e.type ?? 'm.room.message',
    sender: e.sender ?? ALICE,
    content: e.content,
    origin_server_ts: e.ts ?? 10_000 + counter,
    ...(e.redacts ? { redacts: e.redacts } : {}),
  });
}

export const text = (body: string, extra: Partial<TimelineEvent> = {}): TimelineEvent => ({
  ...extra,
  content: { msgtype: 'm.text', body, ...(extra.content ?? {}) },
});

/** A joined room of Alice, Bob and the user, announced to the client like a synced room. */
export async function chatRoom(client: MatrixClient, state: EventFixture[] = []): Promise<Room> {
  const room = await addRoom(client, {
    roomId: ROOM,
    state: [
      member(ME, 'join'),
      member(ALICE, 'join', { content: { displayname: 'Alice', avatar_url: 'mxc://hs.test/alice' } }),
      member(BOB, 'join', { content: { displayname: 'Bob' } }),
      ...state,
    ],
  });
  client.reEmitter.reEmit(room, [RoomEvent.Timeline, RoomEvent.TimelineReset, RoomEvent.Redaction, RoomEvent.LocalEchoUpdated]);
  return room;
}

/** Adds live events as sync does, and lets the library finish aggregating them. */
export async function arrive(client: MatrixClient, room: Room, events: MatrixEvent[]): Promise<MatrixEvent[]> {
  for (const e of events) {
    client.reEmitter.reEmit(e, [MatrixEventEvent.Decrypted, MatrixEventEvent.Replaced]);
    room.reEmitter.reEmit(e, [MatrixEventEvent.BeforeRedaction]);
  }
  await room.addLiveEvents(events, { addToState: false });
  await settle();
  return events;
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 3; i++) await new Promise((r) => setTimeout(r, 0));
}

/** Decrypts an encrypted event with a stand-in crypto engine: to `clear`, or failing when it is null. */
export async function decrypt(event: MatrixEvent, clear: { type: string; content: Record<string, unknown> } | null): Promise<void> {
  const engine = {
    decryptEvent: async () => {
      if (!clear) throw new Error('no key for this session');
      return { clearEvent: clear };
    },
  };
  await event.attemptDecryption(engine as never, { isRetry: true });
}

export const encrypted = (extra: Partial<TimelineEvent> = {}): TimelineEvent => ({
  type: 'm.room.encrypted',
  ...extra,
  content: { algorithm: 'm.megolm.v1.aes-sha2', ciphertext: 'AAAA', session_id: 's', sender_key: 'k', device_id: 'D', ...(extra.content ?? {}) },
});
