import { expect, test, vi } from 'vitest';
import { makeClient } from '../../testing/fixtures/rooms';
import { loadPinnedRows } from './pinned-messages';
import { ALICE, ROOM, arrive, chatRoom, text, timelineEvent } from './test-support/timeline';

test('pins: loaded ones looked up, the first 50 missing fetched, unfetchable and malformed ones left out, in stored order', async () => {
  const client = makeClient();
  const many = Array.from({ length: 200 }, (_, i) => `$far${i}`);
  const room = await chatRoom(client, [
    { type: 'm.room.pinned_events', stateKey: '', sender: ALICE, content: { pinned: ['$far0', '$here', 42, '$far1', '$here', ...many] } },
  ]);
  await arrive(client, room, [timelineEvent(text('loaded one', { id: '$here' }))]);
  const fetch = vi.spyOn(client, 'fetchRoomEvent').mockImplementation(async (roomId, id) => {
    if (id === '$far1') throw new Error('M_FORBIDDEN');
    if (id === '$far2') return { event_id: id, room_id: roomId, type: 'm.room.topic', sender: ALICE, origin_server_ts: 5, content: { topic: 'x' } };
    return {
      event_id: id,
      room_id: roomId,
      type: 'm.room.message',
      sender: ALICE,
      origin_server_ts: 5,
      content: { msgtype: 'm.text', body: `fetched ${id}` },
    };
  });
  vi.spyOn(console, 'warn').mockImplementation(() => {});

  const rows = (await loadPinnedRows(client, ROOM))!;
  expect(fetch).toHaveBeenCalledTimes(50);
  expect(rows.slice(0, 3).map((r) => [r.eventId, r.body, r.senderName])).toEqual([
    ['$far0', 'fetched $far0', 'Alice'],
    ['$here', 'loaded one', 'Alice'],
    ['$far2', '(no text)', 'Alice'],
  ]);
  // $far0 to $far49 fetched, $far1 refused.
  expect(rows).toHaveLength(1 + 49);
  expect(await loadPinnedRows(client, '!unknown:hs.test')).toBeNull();
});

test('a pinned message shows its newest valid edit; invalid edits leave its text', async () => {
  const client = makeClient();
  const room = await chatRoom(client, [{ type: 'm.room.pinned_events', stateKey: '', sender: ALICE, content: { pinned: ['$a', '$b'] } }]);
  const replace = (target: string, ts: number, newContent: unknown) =>
    timelineEvent({
      ts,
      content: { msgtype: 'm.text', body: '* x', 'm.new_content': newContent, 'm.relates_to': { rel_type: 'm.replace', event_id: target } },
    });
  await arrive(client, room, [
    timelineEvent(text('kept', { id: '$a', ts: 1 })),
    timelineEvent(text('old', { id: '$b', ts: 2 })),
    replace('$a', 3, 'not an object'),
    replace('$b', 4, { msgtype: 'm.text', body: 'new' }),
    replace('$b', 5, { msgtype: 'm.text' }),
  ]);
  expect((await loadPinnedRows(client, ROOM))!.map((r) => r.body)).toEqual(['kept', 'new']);
});
