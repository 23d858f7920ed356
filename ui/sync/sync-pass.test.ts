// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ClientEvent, MatrixEventEvent, NotificationCountType, RoomEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { addRoom, create, makeEvent, ME, member, spaceChild } from '../../testing/fixtures/rooms';
import { ALICE, CHAN, cleanUpWiring, freshWiring, joinedRoom, OTHER, settle, space, SPACE, type Wiring } from './test-support/wiring';

let client: MatrixClient;
let m: Wiring;
const joinRoom = vi.fn();
const getStateEvent = vi.fn();

beforeEach(async () => {
  ({ m, client } = await freshWiring({ joinRoom, getStateEvent }));
});
afterEach(() => cleanUpWiring(m));

describe('the full pass', () => {
  test('a room linked by two spaces gets the same parent whatever order the client holds them in', async () => {
    const spaceAt = (roomId: string) => ({ ...space([spaceChild(CHAN)]), roomId });
    const parents: (string | null)[] = [];
    for (const order of [
      ['!b-space:hs.test', '!a-space:hs.test'],
      ['!a-space:hs.test', '!b-space:hs.test'],
    ]) {
      ({ m, client } = await freshWiring({ joinRoom, getStateEvent }));
      await addRoom(client, joinedRoom(CHAN));
      for (const id of order) await addRoom(client, spaceAt(id));
      await m.pass.onSyncReady(client);
      parents.push(m.rooms.getState().rooms.get(CHAN)!.parentSpaceId);
      // The room event of a new room picks its parent by the same rule.
      m.wiring.attachClientListeners(client);
      const room = client.getRoom(CHAN)!;
      client.emit(ClientEvent.Room, room);
      await settle();
      parents.push(m.rooms.getState().rooms.get(CHAN)!.parentSpaceId);
      m.wiring.detachClientListeners();
    }
    expect(parents).toEqual(Array(4).fill('!a-space:hs.test'));
  });

  test('title: unread of joined, unmuted rooms; plain name at zero', async () => {
    await addRoom(client, joinedRoom('!a:hs.test', 0));
    await m.pass.onSyncReady(client);
    expect(document.title).toBe('Vexlorin');

    await addRoom(client, joinedRoom('!b:hs.test', 3));
    await addRoom(client, joinedRoom('!c:hs.test', 4));
    await addRoom(client, joinedRoom('!muted:hs.test', 10));
    await addRoom(client, {
      roomId: '!invite:hs.test',
      state: [create(), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE })],
      unread: 5,
    });
    m.prefs.getState().toggleMuted('!muted:hs.test');
    await m.pass.onSyncReady(client);
    expect(document.title).toBe('(7) Vexlorin');
    expect(m.rooms.getState().syncState).toBe('PREPARED');
  });

  test('parents come from linked children only; categories are validated', async () => {
    await addRoom(client, joinedRoom(CHAN));
    await addRoom(client, joinedRoom(OTHER));
    await addRoom(
      client,
      space(
        [spaceChild(CHAN), spaceChild(OTHER, null)],
        [
          {
            type: 'org.vexlorin.space.categories',
            stateKey: '',
            content: {
              categories: [
                { id: 'cat_a', name: 'A', channelIds: [CHAN] },
                { id: 'cat_b', name: 9, channelIds: [] },
              ],
              sectionOrder: 'oops',
            },
          },
        ],
      ),
    );
    await m.pass.onSyncReady(client);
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
    await m.pass.onSyncReady(client);
    expect([...m.rooms.getState().rooms.keys()]).toEqual([CHAN]);
    expect(warn).toHaveBeenCalledWith('Failed to build summary for room', '!bad:hs.test', expect.any(Error));
  });

  test('an unchanged pass keeps the summary objects', async () => {
    await addRoom(client, joinedRoom(CHAN, 2));
    await m.pass.onSyncReady(client);
    const before = m.rooms.getState().rooms;
    await m.pass.onSyncReady(client);
    expect(m.rooms.getState().rooms).toBe(before);
  });

  test('a pass waits for avatars being fetched, and runs to its end at once when all are cached', async () => {
    let fetching: Promise<void> | null = null;
    const prefetch = vi.fn(() => fetching);
    (await import('./seams')).provideMediaLink({ mxcToThumbnailUrl: () => null, prefetchThumbnails: prefetch, mediaModeReady: () => null });
    await addRoom(client, joinedRoom(CHAN, 6, [{ type: 'm.room.avatar', stateKey: '', content: { url: 'mxc://hs.test/av' } }]));

    const cached = m.pass.onSyncReady(client);
    expect(prefetch).toHaveBeenCalledWith(['mxc://hs.test/av']);
    expect([m.rooms.getState().syncState, document.title]).toEqual(['PREPARED', '(6) Vexlorin']);
    await cached;

    let done!: () => void;
    fetching = new Promise((resolve) => (done = resolve));
    m.rooms.getState().setSyncState('ERROR');
    const waiting = m.pass.onSyncReady(client);
    await settle();
    expect(m.rooms.getState().syncState).toBe('ERROR');
    done();
    await waiting;
    expect(m.rooms.getState().syncState).toBe('PREPARED');
  });

  test("summaries are built only once the server's media endpoints are known: their avatar addresses depend on them", async () => {
    let known = false;
    let settleMode!: () => void;
    const mode = new Promise<void>((resolve) => (settleMode = resolve));
    (await import('./seams')).provideMediaLink({
      mxcToThumbnailUrl: (mxc) => (known && mxc ? `https://hs.test/thumb/${mxc.slice(6)}` : null),
      prefetchThumbnails: () => null,
      mediaModeReady: () => (known ? null : mode),
    });
    await addRoom(client, joinedRoom(CHAN, 0, [{ type: 'm.room.avatar', stateKey: '', content: { url: 'mxc://hs.test/av' } }]));
    const pass = m.pass.onSyncReady(client);
    await settle();
    expect(m.rooms.getState().rooms.size).toBe(0);
    known = true;
    settleMode();
    await pass;
    expect(m.rooms.getState().rooms.get(CHAN)!.avatarUrl).toBe('https://hs.test/thumb/hs.test/av');
  });

  test('a server that never says which media endpoints it has holds the room list back for a bounded time only', async () => {
    vi.useFakeTimers();
    (await import('./seams')).provideMediaLink({
      mxcToThumbnailUrl: () => null,
      prefetchThumbnails: () => null,
      mediaModeReady: () => new Promise<void>(() => {}),
    });
    await addRoom(client, joinedRoom(CHAN, 0));
    const pass = m.pass.onSyncReady(client);
    await vi.advanceTimersByTimeAsync(m.pass.MEDIA_MODE_WAIT_MS - 1);
    expect(m.rooms.getState().rooms.size).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await pass;
    expect(m.rooms.getState().rooms.has(CHAN)).toBe(true);
  });

  test('the verification check runs 3 s after the latest pass', async () => {
    vi.useFakeTimers();
    const seams = await import('./seams');
    const check = vi.spyOn(seams, 'checkOwnDeviceVerified');
    await m.pass.onSyncReady(client);
    vi.advanceTimersByTime(2000);
    await m.pass.onSyncReady(client);
    vi.advanceTimersByTime(2999);
    expect(check).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(check).toHaveBeenCalledTimes(1);
  });
});

describe('passes after the first, with the changes tracked', () => {
  const [A, B, C] = ['!a:hs.test', '!b:hs.test', '!c:hs.test'];
  const unread = (room: Room, n: number) => room.setUnreadNotificationCount(NotificationCountType.Total, n);

  async function tracked(counts: number[]): Promise<Room[]> {
    const held = [];
    for (const [i, id] of [A, B, C].entries()) held.push(await addRoom(client, joinedRoom(id, counts[i])));
    (await import('./room-change-tracker')).trackRoomChanges(client);
    await m.pass.onSyncReady(client);
    return held;
  }

  test('the title follows unread counts, mutes and unmutes of single rooms; untouched rooms keep their summaries', async () => {
    const [a, b] = await tracked([1, 2, 4]);
    expect(document.title).toBe('(7) Vexlorin');
    const before = m.rooms.getState().rooms;
    const steps: [() => void, string][] = [
      [() => unread(a, 3), '(9) Vexlorin'],
      [() => m.prefs.getState().toggleMuted(C), '(5) Vexlorin'],
      [() => unread(b, 0), '(3) Vexlorin'],
      [() => unread(a, 0), 'Vexlorin'],
      [() => m.prefs.getState().toggleMuted(C), '(4) Vexlorin'],
      [() => unread(b, 5), '(9) Vexlorin'],
    ];
    for (const [change, title] of steps) {
      change();
      await m.pass.onSyncReady(client);
      expect(document.title).toBe(title);
    }
    expect(m.rooms.getState().rooms.get(C)).toBe(before.get(C));
  });

  test('a pass over an unchanged sync changes no store, tracked or the full one; a changed room still updates', async () => {
    await tracked([1, 2, 4]);
    await addRoom(
      client,
      space(
        [spaceChild(A)],
        [{ type: 'org.vexlorin.space.categories', stateKey: '', content: { categories: [{ id: 'cat_c', name: 'Cat', channelIds: [A] }] } }],
      ),
    );
    client.emit(ClientEvent.Room, client.getRoom(SPACE)!);
    await m.pass.onSyncReady(client);
    const emoji = (await import('./emoji-pack-store')).useEmojiPackStore;
    const before = m.rooms.getState().rooms;
    const heard: string[] = [];
    const unsubscribe = [m.rooms, m.categories, emoji, m.prefs].map((store, i) =>
      store.subscribe(() => heard.push(['rooms', 'categories', 'emoji', 'prefs'][i])),
    );

    const { FULL_REBUILD_INTERVAL_MS } = await import('./room-change-tracker');
    const now = Date.now();
    for (const at of [now, now + FULL_REBUILD_INTERVAL_MS, now + FULL_REBUILD_INTERVAL_MS + 1]) {
      vi.spyOn(Date, 'now').mockReturnValue(at);
      await m.pass.onSyncReady(client);
    }
    expect(heard).toEqual([]);
    expect(m.rooms.getState().rooms).toBe(before);

    unread(client.getRoom(B)!, 7);
    await m.pass.onSyncReady(client);
    const after = m.rooms.getState().rooms;
    expect(heard).toEqual(['rooms']);
    expect(after).not.toBe(before);
    expect(after.get(B)!.unreadCount).toBe(7);
    expect([A, C, SPACE].every((id) => after.get(id) === before.get(id))).toBe(true);
    expect(document.title).toBe('(12) Vexlorin');
    for (const off of unsubscribe) off();
  });

  test('a message decrypted after its sync shows in the preview at the next pass', async () => {
    await tracked([0, 0, 0]);
    const room = await addRoom(client, {
      ...joinedRoom('!secret:hs.test'),
      timeline: [{ type: 'm.room.encrypted', content: { algorithm: 'm.megolm.v1.aes-sha2', ciphertext: 'x', session_id: 's' } }],
    });
    client.emit(ClientEvent.Room, room);
    await m.pass.onSyncReady(client);
    expect(m.rooms.getState().rooms.get(room.roomId)!.lastMessageBody).toBe('');

    // The library re-emits each event's decryption on the client, as its event mapper does.
    const event = room.getLiveTimeline().getEvents().at(-1)!;
    client.reEmitter.reEmit(event, [MatrixEventEvent.Decrypted]);
    const clearEvent = { type: 'm.room.message', content: { msgtype: 'm.text', body: 'the plan' } };
    await event.attemptDecryption({ decryptEvent: () => Promise.resolve({ clearEvent }) } as never);
    await m.pass.onSyncReady(client);
    expect(m.rooms.getState().rooms.get(room.roomId)).toMatchObject({ lastMessageKind: 'text', lastMessageBody: 'the plan' });
  });

  test('a room the wiring removed between passes no longer counts', async () => {
    await tracked([1, 2, 4]);
    m.rooms.getState().removeRoom(B);
    client.store.removeRoom(B);
    client.emit(ClientEvent.DeleteRoom, B);
    await m.pass.onSyncReady(client);
    expect(document.title).toBe('(5) Vexlorin');
  });

  test('counts beyond exact integers are summed as a full count sums them', async () => {
    const [a] = await tracked([Number.MAX_SAFE_INTEGER, 2, 0]);
    unread(a, 1);
    await m.pass.onSyncReady(client);
    expect(document.title).toBe('(3) Vexlorin');
  });

  test('a room the user read stays read through later passes, until the homeserver or a new event says otherwise', async () => {
    const [a, b] = await tracked([3, 1, 0]);
    const shown = () => m.rooms.getState().rooms.get(A)!.unreadCount;
    m.pass.noteRoomRead(client, A);
    expect(shown()).toBe(0);
    // A pass that rebuilds another room, one that rebuilds this room with
    // the count it was read at, and the full rebuild keep the badge cleared.
    unread(b, 2);
    await m.pass.onSyncReady(client);
    expect(shown()).toBe(0);
    unread(a, 3);
    await m.pass.onSyncReady(client);
    expect(shown()).toBe(0);
    const { FULL_REBUILD_INTERVAL_MS } = await import('./room-change-tracker');
    vi.spyOn(Date, 'now').mockReturnValue(Date.now() + FULL_REBUILD_INTERVAL_MS);
    await m.pass.onSyncReady(client);
    expect(shown()).toBe(0);
    expect(document.title).toBe('(2) Vexlorin');
    // The homeserver takes the receipt; later news counts again.
    unread(a, 0);
    await m.pass.onSyncReady(client);
    unread(a, 1);
    await m.pass.onSyncReady(client);
    expect(shown()).toBe(1);
  });

  test('a message arriving after the read brings the count back, even at the same number', async () => {
    const [a] = await tracked([2, 0, 0]);
    m.pass.noteRoomRead(client, A);
    expect(m.rooms.getState().rooms.get(A)!.unreadCount).toBe(0);
    // The client hears its rooms' timelines, as sync wires them.
    client.reEmitter.reEmit(a, [RoomEvent.Timeline]);
    await a.addLiveEvents([makeEvent(A, { type: 'm.room.message', content: { body: 'news' }, sender: ALICE })], { addToState: false });
    await m.pass.onSyncReady(client);
    expect(m.rooms.getState().rooms.get(A)!.unreadCount).toBe(2);
  });

  test('the title is written only when it changes', async () => {
    const [, , c] = await tracked([1, 0, 0]);
    const write = vi.spyOn(document, 'title', 'set');
    unread(c, 0);
    await m.pass.onSyncReady(client);
    await m.pass.onSyncReady(client);
    expect(write).not.toHaveBeenCalled();
    unread(c, 2);
    await m.pass.onSyncReady(client);
    expect(write).toHaveBeenCalledExactlyOnceWith('(3) Vexlorin');
  });
});
