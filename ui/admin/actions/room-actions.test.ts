// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { useRoomStore, useCategoryStore } from '@/sync';
import { roomSummary } from '../../../testing/fixtures/summary';
import { NO_PROGRESS } from '../logic/create-room';
import { createChannel } from './create-channel';
import { createSpace } from './create-space';
import { inviteUser } from './invite-user';
import { leaveRoom } from './leave-room';
import { leaveSpace } from './leave-space';
import { saveRoomSettings } from './save-room-settings';
import { saveSpaceSettings } from './save-space-settings';

const session = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));

const [SPACE, ROOM, OTHER] = ['!space:x', '!room:x', '!other:x'];
let server: {
  invite: ReturnType<typeof vi.fn>;
  leave: ReturnType<typeof vi.fn>;
  createRoom: ReturnType<typeof vi.fn>;
  sendStateEvent: ReturnType<typeof vi.fn>;
};

beforeAll(() => initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false }));

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  server = {
    invite: vi.fn(async () => ({})),
    leave: vi.fn(async () => ({})),
    createRoom: vi.fn(async () => ({ room_id: '!new:x' })),
    sendStateEvent: vi.fn(async () => ({ event_id: '$e' })),
  };
  session.client = {
    ...server,
    getUserId: () => '@me:x',
    getRoom: () => ({ currentState: { maySendStateEvent: () => true, getStateEvents: () => null } }),
  };
  const rooms = useRoomStore.getState();
  rooms.setRooms(new Map([SPACE, ROOM, OTHER].map((id) => [id, roomSummary(id, { isSpace: id === SPACE })])));
  rooms.selectSpace(SPACE);
  rooms.selectRoom(ROOM);
});

afterEach(() => {
  useRoomStore.getState().resetState();
  useCategoryStore.getState().resetState();
  session.client = null;
  vi.restoreAllMocks();
});

const state = () => {
  const s = useRoomStore.getState();
  return { rooms: [...s.rooms.keys()], space: s.selectedSpaceId, room: s.selectedRoomId };
};

describe.each([
  ['invite', () => inviteUser(ROOM, '@bob:x'), 'invite', [ROOM, '@bob:x'], 'Failed to invite:', 'Failed to invite user'],
  ['leave room', () => leaveRoom(ROOM), 'leave', [ROOM], 'Failed to leave room:', 'Failed to leave room'],
  ['leave space', () => leaveSpace(SPACE), 'leave', [SPACE], 'Failed to leave space:', 'Failed to leave room'],
] as const)('%s', (_, run, call, args, log, fallback) => {
  test('is sent with its arguments', async () => {
    expect(await run()).toEqual({ ok: true, value: undefined });
    expect(server[call]).toHaveBeenCalledWith(...args);
  });

  test.each([
    ["the server's message", new Error('M_FORBIDDEN: You are not invited'), 'M_FORBIDDEN: You are not invited'],
    ['the fallback', new Error(''), fallback],
  ])('a failure shows %s, is logged and changes nothing here', async (_, thrown, shown) => {
    server[call].mockRejectedValueOnce(thrown);
    const before = state();
    expect(await run()).toEqual({ ok: false, error: shown });
    expect(console.error).toHaveBeenCalledWith(log, thrown);
    expect(state()).toEqual(before);
  });

  test('without a session nothing is sent', async () => {
    session.client = null;
    expect(await run()).toEqual({ ok: false, error: fallback });
  });
});

test.each([
  ['the open room closes it', ROOM, { rooms: [SPACE, ROOM, OTHER], space: SPACE, room: null }],
  ['another room keeps the open one', OTHER, { rooms: [SPACE, ROOM, OTHER], space: SPACE, room: ROOM }],
])('leaving %s', async (_, roomId, after) => {
  await leaveRoom(roomId);
  expect(state()).toEqual(after);
});

test('leaving a space opens the home view; the space leaves the list when the homeserver reports it left', async () => {
  await leaveSpace(SPACE);
  expect(state()).toEqual({ rooms: [SPACE, ROOM, OTHER], space: null, room: null });
});

describe('create space', () => {
  test('a private space of the name is created and selected', async () => {
    expect(await createSpace('Guild')).toEqual({ ok: true, value: '!new:x' });
    expect(server.createRoom).toHaveBeenCalledWith(expect.objectContaining({ name: 'Guild', creation_content: { type: 'm.space' } }));
    expect(useRoomStore.getState().selectedSpaceId).toBe('!new:x');
  });

  test.each([
    ["the server's message", new Error('M_LIMIT_EXCEEDED: Too many rooms'), 'M_LIMIT_EXCEEDED: Too many rooms'],
    ['the fallback', {}, 'Failed to create server.'],
  ])('a failure shows %s and keeps the selection', async (_, thrown, shown) => {
    server.createRoom.mockRejectedValueOnce(thrown);
    expect(await createSpace('Guild')).toEqual({ ok: false, error: shown });
    expect(console.error).toHaveBeenCalledWith('Failed to create server:', thrown);
    expect(useRoomStore.getState().selectedSpaceId).toBe(SPACE);
  });
});

test('a channel whose link failed keeps its room; the next press links and places it without a second room', async () => {
  useCategoryStore.getState().setCategories(SPACE, [{ id: 'cat_games', name: 'Games', channelIds: [] }]);
  const form = { name: 'chess', topic: '', channelType: 'text' as const, isPrivate: false, encrypted: false, spaceId: SPACE };
  const progress = { current: NO_PROGRESS };
  server.sendStateEvent.mockRejectedValueOnce(new Error('M_UNKNOWN: try later'));
  expect(await createChannel(form, 'cat_games', progress)).toEqual({ ok: false, error: 'M_UNKNOWN: try later' });
  expect(progress.current).toEqual({ roomId: '!new:x', linked: false, placed: false });
  expect(useRoomStore.getState().selectedRoomId).toBe(ROOM);

  expect(await createChannel(form, 'cat_games', progress)).toEqual({ ok: true, value: '!new:x' });
  expect(server.createRoom).toHaveBeenCalledTimes(1);
  expect(server.sendStateEvent.mock.calls.map((c) => [c[1], c[3]])).toEqual([
    ['m.space.child', '!new:x'],
    ['m.space.child', '!new:x'],
    ['org.vexlorin.space.categories', ''],
  ]);
  expect(useCategoryStore.getState().getCategories(SPACE)).toEqual([{ id: 'cat_games', name: 'Games', channelIds: ['!new:x'] }]);
  expect(useRoomStore.getState().selectedRoomId).toBe('!new:x');
});

describe('settings saves', () => {
  const writes = [
    { type: 'm.room.name', content: { name: 'New' } },
    { type: 'm.room.topic', content: { topic: 'About' } },
  ];

  test('a space save sends its writes in order and stops at the refused one with its message; the list waits for the events', async () => {
    server.sendStateEvent.mockResolvedValueOnce({ event_id: '$1' }).mockRejectedValueOnce(new Error('M_LIMIT_EXCEEDED'));
    const before = useRoomStore.getState().rooms;
    expect(await saveSpaceSettings(SPACE, writes)).toEqual({ ok: false, error: 'M_LIMIT_EXCEEDED' });
    expect(server.sendStateEvent.mock.calls.map((c) => c[1])).toEqual(['m.room.name', 'm.room.topic']);
    // The room list is rebuilt from the events when they arrive, not patched ahead of them.
    expect(useRoomStore.getState().rooms).toBe(before);
  });

  test.each([
    ['room', () => saveRoomSettings(ROOM, writes)],
    ['space', () => saveSpaceSettings(SPACE, writes)],
  ])('a %s save the room would refuse in part sends nothing and shows the fixed text', async (_, run) => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    session.client = {
      ...server,
      getUserId: () => '@me:x',
      getRoom: () => ({ currentState: { maySendStateEvent: (type: string) => type !== 'm.room.topic' } }),
    };
    expect(await run()).toEqual({ ok: false, error: 'Failed to save changes' });
    expect(server.sendStateEvent).not.toHaveBeenCalled();
  });
});
