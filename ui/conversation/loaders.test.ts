import { beforeEach, expect, test, vi } from 'vitest';
import type { MatrixClient, Room } from 'matrix-js-sdk';
import { ME, makeClient } from '@/sync/test-support/rooms';
import { loadMoreHistory, loadRoomMembers, loadThreadMessages, reloadRoomMessages } from './loaders';
import { useMessageStore } from './message-store';
import { useMemberStore } from './member-store';
import { powerLevelOf } from './logic/power-levels';
import { ALICE, BOB, ROOM, arrive, chatRoom, text, timelineEvent } from './test-support/timeline';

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
