import { beforeEach, describe, expect, test, vi } from 'vitest';
import type { MatrixClient, Room } from 'matrix-js-sdk';
import { ME, addState, makeClient, makeEvent, member } from '../../testing/fixtures/rooms';
import { loadMoreHistory, loadRoomMembers, loadThreadMessages, reloadRoomMessages } from './loaders';
import { useMessageStore } from './message-store';
import { useMemberStore, powerLevelOf } from '@/sync';
import { ALICE, BOB, ROOM, arrive, chatRoom, text, timelineEvent } from './test-support/timeline';
import { SKIN_TONE_ROOM_NAME } from '../../testing/fixtures/hostile-names';

// Avatar addresses are the media loader's (by the server's media endpoints); here a stand-in names the picture.
vi.mock('@/media', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/media')>()),
  mxcToThumbnailUrl: (mxc: string | null | undefined) => (mxc?.startsWith('mxc://') ? `https://hs.test/thumbnail/${mxc.slice(6)}` : null),
}));

let client: MatrixClient;
let room: Room;
beforeEach(async () => {
  client = makeClient();
  useMessageStore.getState().resetState();
  useMemberStore.getState().resetState();
});

test.each([
  ['the users entry', { [ALICE]: 50 }, 10, 50],
  ['users_default without an entry', {}, 10, 10],
  ['a non-integer entry falls back to users_default', { [ALICE]: 50.5 }, 10, 10],
  ['a text entry falls back to users_default', { [ALICE]: '100' }, 5, 5],
  ['a non-integer default counts as missing', {}, '100', 0],
  ['nothing at all', null, undefined, 0],
])('power level from %s', (_name, users, usersDefault, want) => {
  expect(powerLevelOf(users as Record<string, unknown> | null, usersDefault, ALICE)).toBe(want);
});

test('members: joined members with names, avatars and levels that consult users_default', async () => {
  room = await chatRoom(client, [{ type: 'm.room.power_levels', stateKey: '', content: { users: { [ALICE]: 100 }, users_default: 10 } }]);
  loadRoomMembers(client, ROOM);
  const members = useMemberStore.getState().membersByRoom.get(ROOM)!;
  expect(members.map((m) => [m.userId, m.displayName, m.powerLevel, m.membership])).toEqual(
    expect.arrayContaining([
      [ALICE, 'Alice', 100, 'join'],
      [BOB, 'Bob', 10, 'join'],
      [ME, ME, 10, 'join'],
    ]),
  );
  expect(members.find((m) => m.userId === ALICE)).toMatchObject({ mxcAvatarUrl: 'mxc://hs.test/alice' });
  expect(members.find((m) => m.userId === ALICE)!.avatarUrl).toContain('/thumbnail/hs.test/alice');
});

test('members: one whose display name draws nothing is listed by id, as one without a name is', async () => {
  const MALLORY = '@mallory:hs.test';
  room = await chatRoom(client, [member(MALLORY, 'join', { content: { displayname: '\uFE0F'.repeat(255) } })]);
  loadRoomMembers(client, ROOM);
  const names = new Map(
    useMemberStore
      .getState()
      .membersByRoom.get(ROOM)!
      .map((m) => [m.userId, m.displayName]),
  );
  expect(names.get(MALLORY)).toBe(MALLORY);
  expect(names.get(ALICE)).toBe('Alice');
});

test('members: only those who joined; invited, left and banned users are not listed, and one who leaves drops out at the next load', async () => {
  room = await chatRoom(client, [
    member('@inv:hs.test', 'invite', { sender: ALICE }),
    member('@gone:hs.test', 'leave'),
    member('@banned:hs.test', 'ban', { sender: ALICE }),
  ]);
  loadRoomMembers(client, ROOM);
  const ids = () =>
    useMemberStore
      .getState()
      .membersByRoom.get(ROOM)!
      .map((m) => m.userId);
  expect(ids().sort()).toEqual([ALICE, BOB, ME].sort());
  addState(room, [member(BOB, 'leave')]);
  loadRoomMembers(client, ROOM);
  expect(ids().sort()).toEqual([ALICE, ME].sort());
});

test('a refresh keeps the list when nothing changed, and the objects of members that did not change', async () => {
  room = await chatRoom(client, [{ type: 'm.room.power_levels', stateKey: '', content: { users: { [ALICE]: 100 } } }]);
  loadRoomMembers(client, ROOM);
  const first = useMemberStore.getState().membersByRoom.get(ROOM)!;
  loadRoomMembers(client, ROOM);
  expect(useMemberStore.getState().membersByRoom.get(ROOM)).toBe(first);

  addState(room, [{ type: 'm.room.power_levels', stateKey: '', content: { users: { [ALICE]: 100, [BOB]: 50 } } }]);
  loadRoomMembers(client, ROOM);
  const next = useMemberStore.getState().membersByRoom.get(ROOM)!;
  expect(next).not.toBe(first);
  for (const m of next) {
    const old = first.find((o) => o.userId === m.userId)!;
    expect(m === old).toBe(m.userId !== BOB);
  }
  expect(next.find((m) => m.userId === BOB)!.powerLevel).toBe(50);
});

test('a member named with one character of 15,000 skin tones is listed by the name cut before it, and a refresh keeps the member', async () => {
  room = await chatRoom(client, [member(BOB, 'join', { content: { displayname: SKIN_TONE_ROOM_NAME } })]);
  loadRoomMembers(client, ROOM);
  const first = useMemberStore.getState().membersByRoom.get(ROOM)!;
  expect(first.find((m) => m.userId === BOB)!.displayName).toBe('[RF1]\u2026');
  loadRoomMembers(client, ROOM);
  expect(useMemberStore.getState().membersByRoom.get(ROOM)).toBe(first);
});

describe("a member's picture after a refresh is the one of its member event now", () => {
  const picture = () =>
    useMemberStore
      .getState()
      .membersByRoom.get(ROOM)!
      .find((m) => m.userId === ALICE)!;
  test.each([
    ['a new picture, the old one never read', false, 'mxc://hs.test/new'],
    ['a new picture, the old one read', true, 'mxc://hs.test/new'],
    ['the picture taken away, the old one never read', false, null],
    ['the picture taken away, the old one read', true, null],
  ])('%s', async (_name, read, now) => {
    room = await chatRoom(client);
    loadRoomMembers(client, ROOM);
    if (read) expect(picture().mxcAvatarUrl).toBe('mxc://hs.test/alice');
    addState(room, [member(ALICE, 'join', { content: { displayname: 'Alice', ...(now ? { avatar_url: now } : {}) } })]);
    loadRoomMembers(client, ROOM);
    expect(picture().mxcAvatarUrl).toBe(now);
    expect(picture().avatarUrl === null).toBe(now === null);
  });

  test.each([
    ['never read', false],
    ['read', true],
  ])('a member event whose content a redaction took away, the picture %s', async (_name, read) => {
    room = await chatRoom(client);
    loadRoomMembers(client, ROOM);
    if (read) expect(picture().avatarUrl).toContain('/thumbnail/hs.test/alice');
    const event = room.currentState.getStateEvents('m.room.member', ALICE)!;
    event.makeRedacted(makeEvent(ROOM, { type: 'm.room.redaction', sender: ALICE, content: { redacts: event.getId() } }), room);
    room.currentState.setStateEvents([event]);
    loadRoomMembers(client, ROOM);
    expect(picture()).toMatchObject({ mxcAvatarUrl: null, avatarUrl: null });
  });

  test('a level change keeps the picture', async () => {
    room = await chatRoom(client);
    loadRoomMembers(client, ROOM);
    useMemberStore.getState().updateMemberPowerLevel(ROOM, ALICE, 50);
    expect(picture()).toMatchObject({ powerLevel: 50, mxcAvatarUrl: 'mxc://hs.test/alice' });
  });
});

test('an unknown room changes nothing', () => {
  reloadRoomMessages(client, '!unknown:hs.test');
  loadRoomMembers(client, '!unknown:hs.test');
  expect(useMessageStore.getState().messagesByRoom.size).toBe(0);
  expect(useMemberStore.getState().membersByRoom.size).toBe(0);
});

test('older history: rebuilt after the scroll-back; the flag is cleared whether it succeeds or not', async () => {
  room = await chatRoom(client);
  await arrive(client, room, [timelineEvent(text('newest'))]);
  reloadRoomMessages(client, ROOM);
  const flags: boolean[] = [];
  const off = useMessageStore.subscribe((s, prev) => s.isLoadingHistory !== prev.isLoadingHistory && flags.push(s.isLoadingHistory));
  const scrollback = vi.spyOn(client, 'scrollback').mockImplementation(async (r) => {
    r.addEventsToTimeline([timelineEvent(text('older'))], true, false, r.getLiveTimeline());
    return r;
  });
  await loadMoreHistory(client, ROOM);
  expect(scrollback).toHaveBeenCalledWith(room, 30);
  expect(
    useMessageStore
      .getState()
      .messagesByRoom.get(ROOM)!
      .map((m) => m.body),
  ).toEqual(['older', 'newest']);

  const list = useMessageStore.getState().messagesByRoom.get(ROOM);
  scrollback.mockRejectedValueOnce(new Error('offline'));
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  await loadMoreHistory(client, ROOM);
  scrollback.mockResolvedValueOnce(room); // history exhausted: nothing added
  await loadMoreHistory(client, ROOM);
  off();
  expect(useMessageStore.getState().messagesByRoom.get(ROOM)).toBe(list);
  expect(flags).toEqual([true, false, true, false, true, false]);
});

test('a thread: the root, then its replies oldest first; on failure the root alone', async () => {
  room = await chatRoom(client);
  const root = timelineEvent(text('root', { id: '$root', ts: 100 }));
  await arrive(client, room, [root]);
  const reply = (id: string, ts: number) =>
    timelineEvent(text(id, { id, ts, content: { 'm.relates_to': { rel_type: 'm.thread', event_id: '$root' } } }));
  vi.spyOn(client, 'relations').mockResolvedValueOnce({ events: [reply('$c', 300), root, reply('$b', 200)] } as never);
  await loadThreadMessages(client, ROOM, '$root');
  expect(
    useMessageStore
      .getState()
      .threadMessages.get('$root')!
      .map((m) => m.eventId),
  ).toEqual(['$root', '$b', '$c']);

  vi.spyOn(client, 'relations').mockRejectedValueOnce(new Error('down'));
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  await loadThreadMessages(client, ROOM, '$root');
  expect(logged).toHaveBeenCalledWith('Failed to load thread messages:', expect.any(Error));
  expect(
    useMessageStore
      .getState()
      .threadMessages.get('$root')!
      .map((m) => m.eventId),
  ).toEqual(['$root']);
});

test('a thread: the newest load wins over an older answer arriving late; other events are not listed', async () => {
  room = await chatRoom(client);
  const root = timelineEvent(text('root', { id: '$root', ts: 100 }));
  await arrive(client, room, [root]);
  const reply = (id: string, ts: number, type = 'm.room.message') =>
    timelineEvent({ ...text(id, { id, ts, content: { 'm.relates_to': { rel_type: 'm.thread', event_id: '$root' } } }), type });
  let answerOld!: (v: unknown) => void;
  const relations = vi.spyOn(client, 'relations');
  relations.mockReturnValueOnce(new Promise((resolve) => (answerOld = resolve)) as never);
  relations.mockResolvedValueOnce({
    events: [reply('$b', 200), reply('$c', 300), reply('$p', 250, 'm.room.pinned_events'), timelineEvent(text('elsewhere', { id: '$x', ts: 260 }))],
  } as never);
  const older = loadThreadMessages(client, ROOM, '$root');
  await loadThreadMessages(client, ROOM, '$root');
  answerOld({ events: [reply('$b', 200)] });
  await older;
  expect(
    useMessageStore
      .getState()
      .threadMessages.get('$root')!
      .map((m) => m.eventId),
  ).toEqual(['$root', '$b', '$c']);
});

test('older history: pages that bring no row are followed by further pages, the flag held, until a row comes or the room starts', async () => {
  room = await chatRoom(client);
  await arrive(client, room, [timelineEvent(text('newest', { id: '$newest' }))]);
  reloadRoomMessages(client, ROOM);
  const flags: boolean[] = [];
  const off = useMessageStore.subscribe((s, prev) => s.isLoadingHistory !== prev.isLoadingHistory && flags.push(s.isLoadingHistory));
  room.oldState.paginationToken = 'older';
  // Two pages of reactions only, then a page with a message.
  const pages = [
    [timelineEvent({ type: 'm.reaction', content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$newest', key: 'a' } } })],
    [timelineEvent({ type: 'm.reaction', content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$newest', key: 'b' } } })],
    [timelineEvent(text('older'))],
    [timelineEvent(text('oldest'))],
  ];
  const scrollback = vi.spyOn(client, 'scrollback').mockImplementation(async (r) => {
    r.addEventsToTimeline(pages.shift()!, true, false, r.getLiveTimeline(), 'older');
    return r;
  });
  await loadMoreHistory(client, ROOM);
  expect(scrollback).toHaveBeenCalledTimes(3);
  expect(
    useMessageStore
      .getState()
      .messagesByRoom.get(ROOM)!
      .map((m) => m.body),
  ).toEqual(['older', 'newest']);
  expect(flags).toEqual([true, false]);

  // Only hidden events down to the room's start: paging stops there.
  scrollback.mockReset().mockImplementation(async (r) => {
    const start = scrollback.mock.calls.length === 4;
    r.addEventsToTimeline(
      [timelineEvent({ type: 'm.room.topic', content: { topic: 't' } })],
      true,
      false,
      r.getLiveTimeline(),
      start ? undefined : 'older',
    );
    return r;
  });
  await loadMoreHistory(client, ROOM);
  expect(scrollback).toHaveBeenCalledTimes(4);
  off();
  expect(flags).toEqual([true, false, true, false]);
});
