import { expect, test, vi } from 'vitest';
import { addRoom, create, makeClient } from '../../testing/fixtures/rooms';
import {
  getAccountDataEvent,
  getStateEvent,
  getStateEvents,
  searchRoomEvents,
  searchUserDirectory,
  sendReaction,
  sendRoomMessage,
  sendStateEvent,
} from './event-helpers';

const ROOM = '!room:hs.test';

function spied() {
  const client = makeClient();
  const sendEvent = vi.spyOn(client, 'sendEvent').mockResolvedValue({ event_id: '$sent' });
  const sendState = vi.spyOn(client, 'sendStateEvent').mockResolvedValue({ event_id: '$state' });
  const search = vi.spyOn(client, 'searchRoomEvents').mockResolvedValue({ results: [], highlights: [] });
  const users = vi.spyOn(client, 'searchUserDirectory').mockResolvedValue({ limited: false, results: [] });
  return { client, sendEvent, sendState, search, users };
}

test('sending helpers fix the event types and relation shape', async () => {
  const { client, sendEvent, sendState } = spied();
  expect(await sendRoomMessage(client, ROOM, { msgtype: 'm.text', body: 'hi' })).toEqual({ event_id: '$sent' });
  await sendReaction(client, ROOM, '$target', '👍');
  await sendStateEvent(client, ROOM, 'org.example.state', { a: 1 });
  expect(sendEvent.mock.calls).toEqual([
    [ROOM, 'm.room.message', { msgtype: 'm.text', body: 'hi' }],
    [ROOM, 'm.reaction', { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$target', key: '👍' } }],
  ]);
  expect(sendState).toHaveBeenCalledWith(ROOM, 'org.example.state', { a: 1 }, '');
});

test('sending failures reach the caller', async () => {
  const { client, sendEvent } = spied();
  sendEvent.mockRejectedValue(new Error('offline'));
  await expect(sendRoomMessage(client, ROOM, { body: 'x' })).rejects.toThrow('offline');
});

test('state getters read local state and answer nothing for unknown rooms', async () => {
  const client = makeClient();
  await addRoom(client, {
    roomId: ROOM,
    state: [create(), { type: 'im.ponies.room_emotes', stateKey: '', content: {} }, { type: 'im.ponies.room_emotes', stateKey: 'b', content: {} }],
  });
  expect(getStateEvent(client, ROOM, 'm.room.create')?.getType()).toBe('m.room.create');
  expect(getStateEvent(client, '!unknown:hs.test', 'm.room.create')).toBeUndefined();
  expect(getStateEvents(client, ROOM, 'im.ponies.room_emotes').map((e) => e.getStateKey())).toEqual(['', 'b']);
  expect(getStateEvents(client, '!unknown:hs.test', 'im.ponies.room_emotes')).toEqual([]);
  expect(getAccountDataEvent(client, 'im.ponies.user_emotes')).toBeUndefined();
});

test('searches: room filter only when rooms are given; user term trimmed with limit 10', async () => {
  const { client, search, users } = spied();
  await searchRoomEvents(client, { searchTerm: 'cat' });
  await searchRoomEvents(client, { searchTerm: 'dog', rooms: [ROOM] });
  await searchUserDirectory(client, '  ali  ');
  expect(search.mock.calls).toEqual([[{ term: 'cat' }], [{ term: 'dog', filter: { rooms: [ROOM] } }]]);
  expect(users).toHaveBeenCalledWith({ term: 'ali', limit: 10 });
});
