import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { RoomStateEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { addRoom, addState, makeClient, makeEvent, member, ME, type EventFixture } from '../../testing/fixtures/rooms';
import { initialCallState, useCallStore } from './call-store';
import { refreshVoiceOccupancy, refreshVoiceParticipants, startVoicePolling, stopVoicePolling, VOICE_POLL_MS } from './occupancy';
import type { CallParticipant } from './types';

// Avatar addresses are the media loader's (by the server's media endpoints); here a stand-in names the picture.
vi.mock('@/media', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/media')>()),
  mxcToThumbnailUrl: (mxc: string | null | undefined) => (mxc?.startsWith('mxc://') ? `https://hs.test/thumbnail/${mxc.slice(6)}` : null),
}));

const ROOM = '!voice:hs.test';
const ANN = '@ann:hs.test';
const BOB = '@bob:hs.test';
const NOW = 10_000_000;
const NEW = 'org.matrix.msc3401.call.member';
const OLD = 'm.call.member';

const call = (userId: string, content: Record<string, unknown>, extra: Partial<EventFixture> = {}): EventFixture => ({
  type: NEW,
  stateKey: `_${userId}_DEV_m.call`,
  sender: userId,
  content,
  ts: NOW - 1000,
  ...extra,
});
const single = (createdTs: number, expires: unknown = 7_200_000) => ({ application: 'm.call', created_ts: createdTs, expires });

let client: MatrixClient;

async function occupancy(state: EventFixture[], now = NOW): Promise<string[]> {
  await addRoom(client, {
    roomId: ROOM,
    state: [member(ME, 'join'), member(ANN, 'join', { content: { displayname: 'Ann' } }), member(BOB, 'join'), ...state],
  });
  refreshVoiceParticipants(client, ROOM, now);
  return (useCallStore.getState().participantsByRoom.get(ROOM) ?? []).map((p) => p.userId);
}

beforeEach(() => {
  client = makeClient();
  useCallStore.setState({ ...initialCallState, participantsByRoom: new Map() });
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});
afterEach(() => {
  stopVoicePolling();
  vi.restoreAllMocks();
});

describe('who counts', () => {
  test.each<[string, EventFixture[], string[]]>([
    ['a current single membership', [call(ANN, single(NOW - 1000))], [ANN]],
    ['expired by one millisecond', [call(ANN, single(NOW - 7_200_001))], []],
    ['ending exactly now', [call(ANN, single(NOW - 7_200_000))], [ANN]],
    ['application without numeric expiry', [call(ANN, { application: 'm.call', expires: '7200000' })], [ANN]],
    ['expires_ts stands in for expires', [call(ANN, { application: 'm.call', created_ts: NOW - 10, expires_ts: 5 })], []],
    ['start from the event time', [call(ANN, { application: 'm.call', expires: 500 }, { ts: NOW - 1000 })], []],
    ['empty content (left)', [call(ANN, {})], []],
    [
      'empty content is skipped, a live legacy event of the user still counts',
      [call(ANN, {}), { type: OLD, stateKey: ANN, sender: ANN, content: { 'm.calls': [{ 'm.devices': [{}] }] } }],
      [ANN],
    ],
    [
      'legacy m.calls with a device',
      [{ type: OLD, stateKey: ANN, sender: ANN, content: { 'm.calls': [{ 'm.devices': [{ device_id: 'D' }] }] } }],
      [ANN],
    ],
    ['legacy m.calls without devices', [{ type: OLD, stateKey: ANN, sender: ANN, content: { 'm.calls': [{ 'm.devices': [] }] } }], []],
    ['memberships without numbers', [call(ANN, { memberships: [{ foo: 1 }] })], [ANN]],
    ['memberships all expired', [call(ANN, { memberships: [{ created_ts: 1, expires: 1 }] })], []],
    ['a forged sender is not counted', [call(ANN, single(NOW), { sender: BOB })], []],
    ['a non-member is not listed', [call('@zed:hs.test', single(NOW))], []],
    ['malformed contents', [call(ANN, { memberships: 'x', 'm.calls': 5, foci_preferred: {} }), call(BOB, { memberships: [null, 3, 'x'] })], []],
    [
      'odd keys',
      [
        { type: NEW, stateKey: '_@', sender: ANN, content: single(NOW) },
        { type: NEW, stateKey: '_@nocolon', sender: ANN, content: single(NOW) },
        { type: NEW, stateKey: 'ann', sender: ANN, content: single(NOW) },
      ],
      [],
    ],
    [
      'order: new form first, then legacy, each user once',
      [
        { type: OLD, stateKey: BOB, sender: BOB, content: { 'm.calls': [{ 'm.devices': [1] }] } },
        call(ANN, single(NOW)),
        call(ANN, single(NOW), { stateKey: `_${ANN}_OTHER_m.call` }),
      ],
      [ANN, BOB],
    ],
  ])('%s', async (_name, state, users) => {
    expect(await occupancy(state)).toEqual(users);
  });

  test('a huge list is read without trouble', async () => {
    const memberships = Array.from({ length: 50_000 }, () => ({ created_ts: 1, expires: 1 }));
    expect(await occupancy([call(ANN, { memberships: [...memberships, {}] })])).toEqual([ANN]);
  });

  test('the entry carries the member name and the occupancy flags', async () => {
    await occupancy([call(ANN, single(NOW))]);
    const entry: CallParticipant = useCallStore.getState().participantsByRoom.get(ROOM)![0];
    expect(entry).toEqual({
      userId: ANN,
      displayName: 'Ann',
      avatarUrl: null,
      mxcAvatarUrl: null,
      isSpeaking: false,
      isAudioMuted: false,
      isVideoMuted: true,
      feedId: null,
    });
  });
});

describe('the own user and the running call', () => {
  test.each(['connecting', 'connected', 'disconnected'] as const)('own user hidden in the room of the own %s call', async (connectionState) => {
    useCallStore.setState({ activeCallRoomId: ROOM, connectionState, error: connectionState === 'disconnected' ? 'failed' : null });
    expect(await occupancy([call(ME, single(NOW)), call(ANN, single(NOW))])).toEqual([ANN]);
  });

  test('own user listed when the own call is elsewhere', async () => {
    useCallStore.setState({ activeCallRoomId: '!other', connectionState: 'connected' });
    expect(await occupancy([call(ME, single(NOW))])).toEqual([ME]);
  });

  test('a state-only member missing from the conference disappears between 60 and 75 s', async () => {
    const participants = new Map([['lk:@me:hs.test:DEV', { ...({} as CallParticipant), userId: ME, feedId: 'lk:@me:hs.test:DEV' }]]);
    useCallStore.setState({ activeCallRoomId: ROOM, connectionState: 'connected', participants });
    const state = [call(ANN, single(NOW + 200_000))];
    const seen: string[][] = [];
    for (const t of [0, 15_000, 30_000, 45_000, 60_000, 75_000]) seen.push(await occupancy(state, NOW + t));
    expect(seen).toEqual([[ANN], [ANN], [ANN], [ANN], [ANN], []]);
    // Joining the conference brings them back at once and clears the mark.
    useCallStore.setState({
      participants: new Map([...participants, ['lk:@ann:hs.test:D', { ...({} as CallParticipant), userId: ANN, feedId: 'lk:@ann:hs.test:D' }]]),
    });
    expect(await occupancy(state, NOW + 90_000)).toEqual([ANN]);
  });
});

test('an unknown room changes nothing', () => {
  refreshVoiceParticipants(client, '!nowhere', NOW);
  expect(useCallStore.getState().participantsByRoom.size).toBe(0);
});

test('a room emptied of callers loses its entry', async () => {
  expect(await occupancy([call(ANN, single(NOW))])).toEqual([ANN]);
  const room = client.getRoom(ROOM)!;
  addState(room, [call(ANN, {})]);
  refreshVoiceParticipants(client, ROOM, NOW);
  expect(useCallStore.getState().participantsByRoom.has(ROOM)).toBe(false);
});

test("the library's group call counts its participants first, even without state", async () => {
  (client as unknown as { groupCallEventHandler: unknown }).groupCallEventHandler = {
    groupCalls: new Map([[ROOM, { participants: new Map([[{ userId: BOB }, new Map()]]) }]]),
  };
  expect(await occupancy([call(ANN, single(NOW))])).toEqual([BOB, ANN]);
});

test('debug lines are written when a room changes, not on every refresh', async () => {
  const debug = vi.mocked(console.debug);
  await occupancy([call(ANN, single(NOW))]);
  expect(debug.mock.calls.map((c) => c.join(''))).toContain(`[voice] Room ${ROOM}: state event detected active user ${ANN} (key=_${ANN}_DEV_m.call)`);
  debug.mockClear();
  refreshVoiceParticipants(client, ROOM, NOW + 1);
  expect(debug).not.toHaveBeenCalled();
});

test('a room refreshed again follows the clock, renames, avatars, left and new calls, and writes nothing while unchanged', async () => {
  await addRoom(client, {
    roomId: ROOM,
    state: [
      member(ME, 'join'),
      member(ANN, 'join', { content: { displayname: 'Ann' } }),
      member(BOB, 'join'),
      call(ANN, single(NOW - 7_200_000 + 5_000)),
      { type: OLD, stateKey: BOB, sender: BOB, content: { 'm.calls': [{ 'm.devices': [{}] }] } },
    ],
  });
  const room = client.getRoom(ROOM)!;
  const list = (now: number) => {
    refreshVoiceParticipants(client, ROOM, now);
    return (useCallStore.getState().participantsByRoom.get(ROOM) ?? []).map((p) => `${p.displayName}|${p.avatarUrl ?? ''}`);
  };
  expect(list(NOW)).toEqual(['Ann|', `${BOB}|`]);
  const written = useCallStore.getState().participantsByRoom;
  expect(list(NOW + 5_000)).toEqual(['Ann|', `${BOB}|`]);
  expect(useCallStore.getState().participantsByRoom).toBe(written);
  expect(list(NOW + 5_001)).toEqual([`${BOB}|`]);
  expect(list(NOW)).toEqual(['Ann|', `${BOB}|`]);

  addState(room, [member(BOB, 'join', { content: { displayname: 'Bob', avatar_url: 'mxc://hs.test/face' } })]);
  const [, bob] = list(NOW);
  expect(bob).toMatch(/^Bob\|.*\/hs\.test\/face/);
  addState(room, [member(BOB, 'join', { content: { displayname: 'Bob' } })]);
  expect(list(NOW)).toEqual(['Ann|', 'Bob|']);
  addState(room, [{ type: OLD, stateKey: BOB, sender: BOB, content: {} }]);
  expect(list(NOW)).toEqual(['Ann|']);
  addState(room, [call(BOB, single(NOW))]);
  expect(list(NOW)).toEqual(['Ann|', 'Bob|']);
});

describe('a room seen without call state', () => {
  const first = async () => {
    await addRoom(client, { roomId: ROOM, state: [member(ME, 'join'), member(ANN, 'join', { content: { displayname: 'Ann' } })] });
    refreshVoiceParticipants(client, ROOM, NOW);
    expect(useCallStore.getState().participantsByRoom.has(ROOM)).toBe(false);
    return client.getRoom(ROOM)!;
  };

  test('lists its first caller once the state event reaches the client, already for a refresh on that event', async () => {
    // As the sync wiring does, registered before the tracker looked at any room.
    client.on(RoomStateEvent.Events, () => refreshVoiceParticipants(client, ROOM, NOW));
    const room = await first();
    client.reEmitter.reEmit(room.currentState, [RoomStateEvent.Events]);
    addState(room, [call(ANN, single(NOW))]);
    expect(
      useCallStore
        .getState()
        .participantsByRoom.get(ROOM)
        ?.map((p) => p.userId),
    ).toEqual([ANN]);
  });

  test('the poll reads it afresh', async () => {
    vi.useFakeTimers({ now: NOW });
    try {
      startVoicePolling(client);
      const room = await first();
      addState(room, [call(ANN, single(NOW))]);
      vi.advanceTimersByTime(VOICE_POLL_MS);
      expect(
        useCallStore
          .getState()
          .participantsByRoom.get(ROOM)
          ?.map((p) => p.userId),
      ).toEqual([ANN]);
    } finally {
      vi.useRealTimers();
    }
  });
});

test('the poll follows rooms with callers: a new caller, a presence that ended, a caller who left', async () => {
  vi.useFakeTimers({ now: NOW });
  try {
    startVoicePolling(client);
    // Ann's membership ends 20 s from now; nothing reaches the client's listeners.
    expect(await occupancy([call(ANN, single(NOW - 7_200_000 + 20_000))], NOW)).toEqual([ANN]);
    const room = client.getRoom(ROOM)!;
    room.currentState.setStateEvents([makeEvent(ROOM, { type: OLD, stateKey: BOB, sender: BOB, content: { 'm.calls': [{ 'm.devices': [{}] }] } })]);
    vi.advanceTimersByTime(VOICE_POLL_MS);
    expect(users()).toEqual([ANN, BOB]);
    vi.advanceTimersByTime(VOICE_POLL_MS);
    expect(users()).toEqual([BOB]);
    room.currentState.setStateEvents([makeEvent(ROOM, { type: OLD, stateKey: BOB, sender: BOB, content: {} })]);
    vi.advanceTimersByTime(VOICE_POLL_MS);
    expect(users()).toEqual([]);
  } finally {
    vi.useRealTimers();
  }
  function users() {
    return (useCallStore.getState().participantsByRoom.get(ROOM) ?? []).map((p) => p.userId);
  }
});

describe("a sync pass's occupancy step", () => {
  const A = '!a:hs.test';
  const B = '!b:hs.test';
  const C = '!c:hs.test';
  const users = (roomId: string) => (useCallStore.getState().participantsByRoom.get(roomId) ?? []).map((p) => `${p.displayName}`);
  const everyone = () => ({ [A]: users(A), [B]: users(B), [C]: users(C) });

  // Three rooms held the way sync holds them: their state events reach the client.
  async function rooms(callsOf: Record<string, EventFixture[]>) {
    const held = new Map<string, Room>();
    for (const roomId of [A, B, C]) {
      const state = [
        member(ME, 'join'),
        member(ANN, 'join', { content: { displayname: 'Ann' } }),
        member(BOB, 'join', { content: { displayname: 'Bob' } }),
      ];
      const room = await addRoom(client, { roomId, state: [...state, ...(callsOf[roomId] ?? [])] });
      client.reEmitter.reEmit(room.currentState, [RoomStateEvent.Events]);
      held.set(roomId, room);
    }
    refreshVoiceOccupancy(client, null, NOW);
    return held;
  }

  test('a full pass reads every room', async () => {
    await rooms({ [A]: [call(ANN, single(NOW))], [C]: [call(BOB, single(NOW))] });
    expect(everyone()).toEqual({ [A]: ['Ann'], [B]: [], [C]: ['Bob'] });
  });

  test.each<[string, (room: Map<string, Room>) => void, Record<string, string[]>]>([
    ['a caller joins', (r) => addState(r.get(B)!, [call(BOB, single(NOW))]), { [A]: ['Ann'], [B]: ['Bob'], [C]: ['Bob'] }],
    ['a caller leaves (empty content)', (r) => addState(r.get(A)!, [call(ANN, {})]), { [A]: [], [B]: [], [C]: ['Bob'] }],
    [
      'a second call-member event of a caller ends it (legacy form)',
      (r) => addState(r.get(C)!, [{ type: OLD, stateKey: BOB, sender: BOB, content: {} }, call(BOB, {})]),
      { [A]: ['Ann'], [B]: [], [C]: [] },
    ],
    [
      'a listed caller is renamed',
      (r) => addState(r.get(A)!, [member(ANN, 'join', { content: { displayname: 'Annie' } })]),
      { [A]: ['Annie'], [B]: [], [C]: ['Bob'] },
    ],
  ])('%s: the room is updated without being reported rebuilt, the others untouched', async (_name, change, want) => {
    const held = await rooms({ [A]: [call(ANN, single(NOW))], [C]: [call(BOB, single(NOW))] });
    const before = useCallStore.getState().participantsByRoom;
    change(held);
    refreshVoiceOccupancy(client, [], NOW + 1);
    expect(everyone()).toEqual(want);
    const after = useCallStore.getState().participantsByRoom;
    for (const id of [A, B, C])
      if (JSON.stringify(want[id]) === JSON.stringify(before.get(id)?.map((p) => p.displayName) ?? [])) expect(after.get(id)).toBe(before.get(id));
  });

  test('a presence that expires is dropped by the first pass after its end, though its room is quiet', async () => {
    // Ann's membership in A ends at NOW + 5000; Bob's in C runs for two hours.
    await rooms({ [A]: [call(ANN, single(NOW - 7_200_000 + 5_000))], [C]: [call(BOB, single(NOW))] });
    refreshVoiceOccupancy(client, [], NOW + 5_000);
    expect(everyone()).toEqual({ [A]: ['Ann'], [B]: [], [C]: ['Bob'] });
    refreshVoiceOccupancy(client, [], NOW + 5_001);
    expect(everyone()).toEqual({ [A]: [], [B]: [], [C]: ['Bob'] });
  });

  test('a presence without end replaced by one with an end is dropped after it, and one with an end replaced by one without is kept', async () => {
    const forever = (userId: string) => ({ type: OLD, stateKey: userId, sender: userId, content: { 'm.calls': [{ 'm.devices': [{}] }] } });
    const held = await rooms({ [A]: [forever(ANN)], [C]: [call(BOB, single(NOW - 7_200_000 + 5_000))] });
    addState(held.get(A)!, [{ ...forever(ANN), content: {} }, call(ANN, single(NOW - 7_200_000 + 5_000))]);
    addState(held.get(C)!, [call(BOB, {}), forever(BOB)]);
    refreshVoiceOccupancy(client, [], NOW + 1);
    expect(everyone()).toEqual({ [A]: ['Ann'], [B]: [], [C]: ['Bob'] });
    refreshVoiceOccupancy(client, [], NOW + 5_001);
    expect(everyone()).toEqual({ [A]: [], [B]: [], [C]: ['Bob'] });
  });

  test('rooms without any change are not read', async () => {
    await rooms({ [A]: [call(ANN, single(NOW))] });
    const read = vi.spyOn(client, 'getRoom');
    refreshVoiceOccupancy(client, [B], NOW + 1);
    expect(new Set(read.mock.calls.map(([id]) => id))).toEqual(new Set([B]));
  });

  test('the room of the own call is read on every pass, and once more after the call ends', async () => {
    await rooms({ [A]: [call(ME, single(NOW)), call(ANN, single(NOW))] });
    expect(users(A)).toEqual([ME, 'Ann']);
    useCallStore.setState({ activeCallRoomId: A, connectionState: 'connected' });
    refreshVoiceOccupancy(client, [], NOW + 1);
    expect(users(A)).toEqual(['Ann']);
    useCallStore.setState({ activeCallRoomId: null, connectionState: 'disconnected' });
    refreshVoiceOccupancy(client, [], NOW + 2);
    expect(users(A)).toEqual([ME, 'Ann']);
  });

  test('a room with a group call in the library is read on every pass', async () => {
    await rooms({});
    const participants = new Map<{ userId: string }, unknown>();
    (client as unknown as { groupCallEventHandler: unknown }).groupCallEventHandler = {
      groupCalls: new Map([[B, { participants }]]),
    };
    participants.set({ userId: BOB }, new Map());
    refreshVoiceOccupancy(client, [], NOW + 1);
    expect(users(B)).toEqual(['Bob']);
    participants.clear();
    refreshVoiceOccupancy(client, [], NOW + 2);
    expect(users(B)).toEqual([]);
  });

  test('a rebuilt room is read', async () => {
    const held = await rooms({});
    // State set without its events reaching the client: only the pass's report names the room.
    held.get(B)!.currentState.setStateEvents([makeEvent(B, call(BOB, single(NOW)))]);
    client.removeAllListeners(RoomStateEvent.Events);
    refreshVoiceOccupancy(client, [B], NOW + 1);
    expect(users(B)).toEqual(['Bob']);
  });
});
