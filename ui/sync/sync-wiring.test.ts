// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ClientEvent, RoomEvent, RoomStateEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { addRoom, addState, create, ME, member, setAccountData, spaceChild, type EventFixture } from '../../testing/fixtures/rooms';
import { ALICE, CHAN, cleanUpWiring, freshWiring, joinedRoom, OTHER, settle, space, SPACE, type Wiring } from './test-support/wiring';

let client: MatrixClient;
let m: Wiring;
const joinRoom = vi.fn();
const getStateEvent = vi.fn();

beforeEach(async () => {
  ({ m, client } = await freshWiring({ joinRoom, getStateEvent }));
});
afterEach(() => cleanUpWiring(m));

describe('events between passes', () => {
  async function attachedWith(...rooms: Parameters<typeof addRoom>[1][]): Promise<Room[]> {
    const made = [];
    for (const r of rooms) made.push(await addRoom(client, r));
    m.wiring.attachClientListeners(client);
    client.emit(ClientEvent.Sync, 'PREPARED' as never, null);
    await settle();
    return made;
  }
  const emitState = (room: Room, fixture: EventFixture) => {
    const [ev] = addState(room, [fixture]);
    client.emit(RoomStateEvent.Events, ev, room.currentState, null);
  };

  test('name, topic and avatar rebuild that room only, once for the events of one step', async () => {
    const [chan] = await attachedWith(joinedRoom(CHAN), joinedRoom(OTHER));
    const other = m.rooms.getState().rooms.get(OTHER);
    const writes = vi.fn();
    const unsubscribe = m.rooms.subscribe(writes);
    chan.name = 'Renamed';
    client.emit(RoomEvent.Name, chan);
    emitState(chan, { type: 'm.room.topic', stateKey: '', content: { topic: 'New topic' } });
    emitState(chan, { type: 'm.room.avatar', stateKey: '', content: { url: 'mxc://hs.test/pic' } });
    await settle();
    unsubscribe();
    expect(writes).toHaveBeenCalledTimes(1);
    const rooms = m.rooms.getState().rooms;
    expect(rooms.get(CHAN)!).toMatchObject({ name: 'Renamed', topic: 'New topic', mxcAvatarUrl: 'mxc://hs.test/pic' });
    expect(rooms.get(OTHER)!).toBe(other);
  });

  test('a child removed from its space loses its parent; a categories event replaces the sections', async () => {
    const [, s] = await attachedWith(joinedRoom(CHAN), space([spaceChild(CHAN)]));
    expect(m.rooms.getState().rooms.get(CHAN)!.parentSpaceId).toBe(SPACE);
    emitState(s, spaceChild(CHAN, null));
    await settle();
    expect(m.rooms.getState().rooms.get(CHAN)!.parentSpaceId).toBeNull();
    emitState(s, {
      type: 'org.vexlorin.space.categories',
      stateKey: '',
      content: {
        categories: [
          { id: 'cat_z', name: 'Z', channelIds: 'bad' },
          { id: 'cat_y', name: 'Y', channelIds: [CHAN] },
        ],
        sectionOrder: ['cat_y', 5],
      },
    });
    expect(m.categories.getState().getCategories(SPACE)).toEqual([{ id: 'cat_y', name: 'Y', channelIds: [CHAN] }]);
    expect(m.categories.getState().getSectionOrder(SPACE)).toEqual(['cat_y']);
  });

  test('membership: join adds the room with its parent; after leave and ban the rooms read as left and are no longer selected', async () => {
    await attachedWith(space([spaceChild(CHAN)]), joinedRoom(OTHER));
    const chan = await addRoom(client, joinedRoom(CHAN));
    client.emit(RoomEvent.MyMembership, chan, 'join' as never, undefined);
    await settle();
    expect(m.rooms.getState().rooms.get(CHAN)!).toMatchObject({ membership: 'join', parentSpaceId: SPACE });
    m.rooms.getState().selectRoom(OTHER);
    const other = client.getRoom(OTHER)!;
    addState(chan, [member(ME, 'ban', { sender: ALICE })]);
    addState(other, [member(ME, 'leave')]);
    client.emit(RoomEvent.MyMembership, chan, 'ban' as never, 'join' as never);
    client.emit(RoomEvent.MyMembership, other, 'leave' as never, 'join' as never);
    expect(m.rooms.getState().selectedRoomId).toBeNull();
    await settle();
    const rooms = m.rooms.getState().rooms;
    expect([SPACE, CHAN, OTHER].map((id) => rooms.get(id)?.membership)).toEqual(['join', 'leave', 'leave']);
  });

  test('later passes rebuild the rooms that changed and drop forgotten ones', async () => {
    const [chan] = await attachedWith(joinedRoom(CHAN, 1), joinedRoom(OTHER, 1));
    const other = m.rooms.getState().rooms.get(OTHER);
    chan.setUnreadNotificationCount('total' as never, 5);
    client.store.removeRoom(OTHER);
    client.emit(ClientEvent.DeleteRoom, OTHER);
    client.emit(ClientEvent.Sync, 'SYNCING' as never, 'SYNCING' as never);
    await settle();
    const rooms = m.rooms.getState().rooms;
    expect(rooms.get(CHAN)?.unreadCount).toBe(5);
    expect(rooms.has(OTHER)).toBe(false);
    expect(other?.unreadCount).toBe(1);
    expect(document.title).toBe('(5) Vexlorin');
  });

  test('a room becomes a channel when a joined space links it, and a DM again when m.direct lists it', async () => {
    const pair = (roomId: string) => ({ roomId, state: [create(), member(ME, 'join'), member(ALICE, 'join')] });
    const [, , s] = await attachedWith(pair(CHAN), pair(OTHER), space([]));
    const pass = async () => {
      client.emit(ClientEvent.Sync, 'SYNCING' as never, 'SYNCING' as never);
      await settle();
    };
    expect(m.rooms.getState().rooms.get(CHAN)!.isDm).toBe(true);
    const other = m.rooms.getState().rooms.get(OTHER);

    emitState(s, spaceChild(CHAN));
    await pass();
    expect(m.rooms.getState().rooms.get(CHAN)!).toMatchObject({ isDm: false, parentSpaceId: SPACE });

    const direct = setAccountData(client, 'm.direct', { [ALICE]: [CHAN] });
    client.emit(ClientEvent.AccountData, direct, undefined);
    await pass();
    expect(m.rooms.getState().rooms.get(CHAN)!.isDm).toBe(true);
    expect(m.rooms.getState().rooms.get(OTHER)).toBe(other);
  });

  test('a sync error sets ERROR until the next pass', async () => {
    await attachedWith(joinedRoom(CHAN));
    client.emit(ClientEvent.Sync, 'ERROR' as never, 'SYNCING' as never);
    expect(m.rooms.getState().syncState).toBe('ERROR');
    client.emit(ClientEvent.Sync, 'RECONNECTING' as never, 'ERROR' as never);
    expect(m.rooms.getState().syncState).toBe('ERROR');
    client.emit(ClientEvent.Sync, 'SYNCING' as never, 'ERROR' as never);
    await settle();
    expect(m.rooms.getState().syncState).toBe('PREPARED');
  });

  test('a detached client no longer writes into the stores', async () => {
    await attachedWith(joinedRoom(CHAN));
    m.wiring.detachClientListeners();
    m.rooms.getState().resetState();
    client.emit(ClientEvent.Sync, 'SYNCING' as never, 'SYNCING' as never);
    await settle();
    expect(m.rooms.getState().rooms.size).toBe(0);
    expect(m.rooms.getState().syncState).toBe('STOPPED');
  });
});
