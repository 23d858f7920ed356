// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ClientEvent, RoomEvent, RoomStateEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { addRoom, addState, create, makeClient, ME, member, setAccountData, spaceChild, type EventFixture } from './test-support/rooms';

const ALICE = '@alice:hs.test';
const SPACE = '!space:hs.test';
const CHAN = '!chan:hs.test';
const OTHER = '!other:hs.test';

// Each test gets fresh module state (tried pairs, attached client, stores).
async function load() {
  vi.resetModules();
  return {
    wiring: await import('./sync-wiring'),
    rooms: (await import('./room-store')).useRoomStore,
    categories: (await import('./category-store')).useCategoryStore,
    prefs: (await import('./channel-prefs-store')).useChannelPrefsStore,
  };
}
type Loaded = Awaited<ReturnType<typeof load>>;

const joinedRoom = (roomId: string, unread = 0, extra: EventFixture[] = []) => ({
  roomId,
  state: [create(), member(ME, 'join'), member(ALICE, 'join'), member('@bob:hs.test', 'join'), ...extra],
  unread,
});
const space = (children: EventFixture[], extra: EventFixture[] = []) => ({
  roomId: SPACE,
  state: [create('m.space'), member(ME, 'join'), ...children, ...extra],
});

let client: MatrixClient;
let m: Loaded;
const joinRoom = vi.fn();
const getStateEvent = vi.fn();

beforeEach(async () => {
  localStorage.clear();
  m = await load();
  client = makeClient();
  joinRoom.mockReset().mockResolvedValue({});
  getStateEvent.mockReset().mockRejectedValue(Object.assign(new Error('not in room'), { httpStatus: 403 }));
  client.joinRoom = joinRoom as never;
  client.getStateEvent = getStateEvent as never;
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
  m.wiring.detachClientListeners();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('the full pass', () => {
  test('title: unread of joined, unmuted rooms; plain name at zero', async () => {
    await addRoom(client, joinedRoom('!a:hs.test', 0));
    await m.wiring.onSyncReady(client);
    expect(document.title).toBe('Vexlorin');

    await addRoom(client, joinedRoom('!b:hs.test', 3));
    await addRoom(client, joinedRoom('!c:hs.test', 4));
    await addRoom(client, joinedRoom('!muted:hs.test', 10));
    await addRoom(client, { roomId: '!invite:hs.test', state: [create(), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE })], unread: 5 });
    m.prefs.getState().toggleMuted('!muted:hs.test');
    await m.wiring.onSyncReady(client);
    expect(document.title).toBe('(7) Vexlorin');
    expect(m.rooms.getState().syncState).toBe('PREPARED');
  });

  test('parents come from linked children only; categories are validated', async () => {
    await addRoom(client, joinedRoom(CHAN));
    await addRoom(client, joinedRoom(OTHER));
    await addRoom(client, space([spaceChild(CHAN), spaceChild(OTHER, null)], [
      { type: 'org.vexlorin.space.categories', stateKey: '', content: { categories: [{ id: 'cat_a', name: 'A', channelIds: [CHAN] }, { id: 'cat_b', name: 9, channelIds: [] }], sectionOrder: 'oops' } },
    ]));
    await m.wiring.onSyncReady(client);
    const rooms = m.rooms.getState().rooms;
    expect(rooms.get(CHAN)!.parentSpaceId).toBe(SPACE);
    expect(rooms.get(OTHER)!.parentSpaceId).toBeNull();
    expect(m.categories.getState().getCategories(SPACE)).toEqual([{ id: 'cat_a', name: 'A', channelIds: [CHAN] }]);
    expect(m.categories.getState().getSectionOrder(SPACE)).toEqual([]);
  });

  test('a room whose summary cannot be built is left out with a warning', async () => {
    const bad = await addRoom(client, joinedRoom('!bad:hs.test'));
    await addRoom(client, joinedRoom(CHAN));
    bad.isSpaceRoom = () => {
      throw new Error('broken');
    };
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await m.wiring.onSyncReady(client);
    expect([...m.rooms.getState().rooms.keys()]).toEqual([CHAN]);
    expect(warn).toHaveBeenCalledWith('Failed to build summary for room', '!bad:hs.test', expect.any(Error));
  });

  test('an unchanged pass keeps the summary objects', async () => {
    await addRoom(client, joinedRoom(CHAN, 2));
    await m.wiring.onSyncReady(client);
    const before = m.rooms.getState().rooms;
    await m.wiring.onSyncReady(client);
    expect(m.rooms.getState().rooms).toBe(before);
  });
});

describe('automatic joining of space children', () => {
  test('a new child is joined once, with its via servers', async () => {
    await addRoom(client, space([spaceChild(CHAN, ['hs.test', 7, 'other.test'])]));
    await m.wiring.onSyncReady(client);
    await m.wiring.onSyncReady(client);
    await settle();
    expect(joinRoom.mock.calls).toEqual([[CHAN, { viaServers: ['hs.test', 'other.test'] }]]);
  });

  test.each<[string, () => Promise<unknown>]>([
    ['held as joined', () => addRoom(client, joinedRoom(CHAN))],
    ['held as left', () => addRoom(client, { roomId: CHAN, state: [create(), member(ME, 'leave')] })],
    ['held as banned', () => addRoom(client, { roomId: CHAN, state: [create(), member(ME, 'ban', { sender: ALICE })] })],
    ['held as invited', () => addRoom(client, { roomId: CHAN, state: [create(), member(ME, 'invite', { sender: ALICE })] })],
    ['left before this page (homeserver says leave)', async () => getStateEvent.mockResolvedValue({ membership: 'leave' })],
    ['banned before this page (homeserver says ban)', async () => getStateEvent.mockResolvedValue({ membership: 'ban' })],
  ])('a child %s is not joined', async (_name, arrange) => {
    await arrange();
    await addRoom(client, space([spaceChild(CHAN)]));
    await m.wiring.onSyncReady(client);
    await settle();
    expect(joinRoom).not.toHaveBeenCalled();
  });

  test('removed children (no via) and child spaces are not joined; nothing happens in a space not joined', async () => {
    await addRoom(client, { roomId: '!sub:hs.test', state: [create('m.space'), member(ME, 'join')] });
    await addRoom(client, space([spaceChild(CHAN, null), spaceChild(OTHER, []), spaceChild('!sub:hs.test')]));
    await addRoom(client, { roomId: '!invited-space:hs.test', state: [create('m.space'), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE }), spaceChild('!x:hs.test')] });
    await m.wiring.onSyncReady(client);
    await settle();
    expect(joinRoom).not.toHaveBeenCalled();
  });

  test('a failed join is logged at debug level and not tried again', async () => {
    joinRoom.mockRejectedValue(new Error('M_FORBIDDEN'));
    await addRoom(client, space([spaceChild(CHAN)]));
    await m.wiring.onSyncReady(client);
    await settle();
    await m.wiring.onSyncReady(client);
    await settle();
    expect(joinRoom).toHaveBeenCalledTimes(1);
    expect(console.debug).toHaveBeenCalledWith('[space] auto-join skipped child', CHAN, expect.any(Error));
  });

  test('at most four joins run at once, and all of them run', async () => {
    let running = 0;
    let peak = 0;
    joinRoom.mockImplementation(async () => {
      running++;
      peak = Math.max(peak, running);
      await settle();
      running--;
    });
    const children = Array.from({ length: 10 }, (_, i) => spaceChild(`!c${i}:hs.test`));
    const s = await addRoom(client, space(children));
    await m.wiring.autoJoinSpaceChildren(client, s);
    expect(joinRoom).toHaveBeenCalledTimes(10);
    expect(peak).toBe(4);
  });
});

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

  test('name, topic and avatar patch one room', async () => {
    const [chan] = await attachedWith(joinedRoom(CHAN), joinedRoom(OTHER));
    const other = m.rooms.getState().rooms.get(OTHER);
    chan.name = 'Renamed';
    client.emit(RoomEvent.Name, chan);
    emitState(chan, { type: 'm.room.topic', stateKey: '', content: { topic: 'New topic' } });
    emitState(chan, { type: 'm.room.avatar', stateKey: '', content: { url: 'mxc://hs.test/pic' } });
    const rooms = m.rooms.getState().rooms;
    expect(rooms.get(CHAN)!).toMatchObject({ name: 'Renamed', topic: 'New topic', mxcAvatarUrl: 'mxc://hs.test/pic' });
    expect(rooms.get(CHAN)!.avatarUrl).toContain('/_matrix/client/v1/media/thumbnail/hs.test/pic?width=96&height=96&method=crop');
    expect(rooms.get(OTHER)!).toBe(other);
  });

  test('a child removed from its space loses its parent; a categories event replaces the sections', async () => {
    const [, s] = await attachedWith(joinedRoom(CHAN), space([spaceChild(CHAN)]));
    expect(m.rooms.getState().rooms.get(CHAN)!.parentSpaceId).toBe(SPACE);
    emitState(s, spaceChild(CHAN, null));
    expect(m.rooms.getState().rooms.get(CHAN)!.parentSpaceId).toBeNull();
    emitState(s, { type: 'org.vexlorin.space.categories', stateKey: '', content: { categories: [{ id: 'cat_z', name: 'Z', channelIds: 'bad' }, { id: 'cat_y', name: 'Y', channelIds: [CHAN] }], sectionOrder: ['cat_y', 5] } });
    expect(m.categories.getState().getCategories(SPACE)).toEqual([{ id: 'cat_y', name: 'Y', channelIds: [CHAN] }]);
    expect(m.categories.getState().getSectionOrder(SPACE)).toEqual(['cat_y']);
  });

  test('membership: join adds the room with its parent, leave and ban remove it', async () => {
    await attachedWith(space([spaceChild(CHAN)]), joinedRoom(OTHER));
    const chan = await addRoom(client, joinedRoom(CHAN));
    client.emit(RoomEvent.MyMembership, chan, 'join' as never, undefined);
    expect(m.rooms.getState().rooms.get(CHAN)!).toMatchObject({ membership: 'join', parentSpaceId: SPACE });
    client.emit(RoomEvent.MyMembership, chan, 'ban' as never, 'join' as never);
    client.emit(RoomEvent.MyMembership, client.getRoom(OTHER)!, 'leave' as never, 'join' as never);
    expect([...m.rooms.getState().rooms.keys()]).toEqual([SPACE]);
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

  test('the verification check runs 3 s after the latest pass', async () => {
    vi.useFakeTimers();
    const seams = await import('./seams');
    const check = vi.spyOn(seams, 'checkOwnDeviceVerified');
    await m.wiring.onSyncReady(client);
    vi.advanceTimersByTime(2000);
    await m.wiring.onSyncReady(client);
    vi.advanceTimersByTime(2999);
    expect(check).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledTimes(1);
  });
});
