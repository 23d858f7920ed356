import { expect, test } from 'vitest';
import {
  ClientEvent,
  MatrixEvent,
  MatrixEventEvent,
  NotificationCountType,
  RoomEvent,
  RoomStateEvent,
  type MatrixClient,
  type Room,
} from 'matrix-js-sdk';
import { addRoom, create, makeClient, makeEvent, member, ME } from '../../testing/fixtures/rooms';
import { FULL_REBUILD_INTERVAL_MS, takeRoomChanges, trackRoomChanges } from './room-change-tracker';

const ROOM = '!room:hs.test';

async function tracked(): Promise<{ client: MatrixClient; room: Room }> {
  const client = makeClient();
  const room = await addRoom(client, { roomId: ROOM, state: [create(), member(ME, 'join')] });
  trackRoomChanges(client);
  expect(takeRoomChanges(client, 1_000).full).toBe(true);
  return { client, room };
}

test('a client that is not tracked always gets a full rebuild', () => {
  const client = makeClient();
  expect(takeRoomChanges(client)).toMatchObject({ full: true, structure: true });
  expect(takeRoomChanges(client).full).toBe(true);
});

test.each<[string, (c: MatrixClient, r: Room) => void, { structure: boolean }]>([
  [
    'a timeline event',
    (c, r) => c.emit(RoomEvent.Timeline, makeEvent(ROOM, { type: 'm.room.message', content: {} }), r, false, false, { liveEvent: true } as never),
    { structure: false },
  ],
  ['a name change', (c, r) => c.emit(RoomEvent.Name, r), { structure: false }],
  ['a state update', (c, r) => c.emit(RoomStateEvent.Update, r.currentState), { structure: false }],
  ['an unread count change', (_c, r) => r.setUnreadNotificationCount(NotificationCountType.Total, 3), { structure: false }],
  [
    'a new space link',
    (c, r) =>
      c.emit(
        RoomStateEvent.Events,
        makeEvent(ROOM, { type: 'm.space.child', stateKey: '!x:hs.test', content: { via: ['hs.test'] } }),
        r.currentState,
        null,
      ),
    { structure: true },
  ],
  ['an own membership change', (c, r) => c.emit(RoomEvent.MyMembership, r, 'leave' as never, 'join' as never), { structure: true }],
  ['a new room', (c, r) => c.emit(ClientEvent.Room, r), { structure: true }],
  [
    'a message decrypted after its sync',
    (c) => c.emit(MatrixEventEvent.Decrypted, makeEvent(ROOM, { type: 'm.room.message', content: { msgtype: 'm.text', body: 'hi' } })),
    { structure: false },
  ],
])('%s marks the room', async (_name, emit, expected) => {
  const { client, room } = await tracked();
  emit(client, room);
  const changes = takeRoomChanges(client, 2_000);
  expect(changes.full).toBe(false);
  expect(changes.structure).toBe(expected.structure);
  expect([...changes.rooms]).toEqual([ROOM]);
  expect(takeRoomChanges(client, 3_000).rooms.size).toBe(0);
});

test('a change of m.direct asks for the structure to be resolved again; other account data does not', async () => {
  const { client } = await tracked();
  client.emit(ClientEvent.AccountData, new MatrixEvent({ type: 'im.ponies.user_emotes', content: {} }), undefined);
  expect(takeRoomChanges(client, 2_000).structure).toBe(false);
  client.emit(ClientEvent.AccountData, new MatrixEvent({ type: 'm.direct', content: {} }), undefined);
  expect(takeRoomChanges(client, 3_000)).toMatchObject({ full: false, structure: true });
});

test('a sync error, and ten minutes without one, bring a full rebuild', async () => {
  const { client } = await tracked();
  expect(takeRoomChanges(client, 2_000).full).toBe(false);
  client.emit(ClientEvent.Sync, 'ERROR' as never, 'SYNCING' as never);
  expect(takeRoomChanges(client, 3_000).full).toBe(true);
  expect(takeRoomChanges(client, 3_000 + FULL_REBUILD_INTERVAL_MS - 1).full).toBe(false);
  expect(takeRoomChanges(client, 3_000 + FULL_REBUILD_INTERVAL_MS).full).toBe(true);
});
