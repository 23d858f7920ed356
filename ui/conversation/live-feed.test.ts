import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { EventStatus, MatrixEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { ME, makeClient } from '../../testing/fixtures/rooms';
import { followRoom, rebuildRoomList } from './live-feed';
import { useMessageStore } from './message-store';
import { ALICE, BOB, ROOM, arrive, chatRoom, decrypt, encrypted, settle, text, timelineEvent } from './test-support/timeline';

let client: MatrixClient;
let room: Room;
let stop: () => void;
beforeEach(async () => {
  client = makeClient();
  room = await chatRoom(client);
  useMessageStore.getState().resetState();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
  stop?.();
  vi.restoreAllMocks();
});

const shown = () => useMessageStore.getState().messagesByRoom.get(ROOM) ?? [];
const ev = timelineEvent;

async function openWith(...events: MatrixEvent[]) {
  await arrive(client, room, events);
  rebuildRoomList(client, ROOM);
  stop = followRoom(client, ROOM);
  return shown();
}

test('edits are not rows: the message shows its latest edit, and Edit would aim at the message', async () => {
  await openWith(
    ev(text('first', { id: '$m' })),
    ev({
      content: {
        msgtype: 'm.text',
        body: '* second',
        'm.new_content': { msgtype: 'm.text', body: 'second' },
        'm.relates_to': { rel_type: 'm.replace', event_id: '$m' },
      },
    }),
  );
  expect(shown().map((m) => [m.eventId, m.body, m.isEdited])).toEqual([['$m', 'second', true]]);
  await arrive(client, room, [
    ev({
      content: {
        msgtype: 'm.text',
        body: '* third',
        'm.new_content': { msgtype: 'm.text', body: 'third' },
        'm.relates_to': { rel_type: 'm.replace', event_id: '$m' },
      },
    }),
  ]);
  expect(shown().map((m) => [m.eventId, m.body])).toEqual([['$m', 'third']]);
});

test('an arrival adds its row; every other message keeps its object', async () => {
  const before = await openWith(ev(text('one', { id: '$1' })), ev(text('two', { id: '$2', sender: BOB })));
  await arrive(client, room, [ev(text('three', { id: '$3' }))]);
  const after = shown();
  expect(after.map((m) => m.body)).toEqual(['one', 'two', 'three']);
  expect(after[0]).toBe(before[0]);
  expect(after[1]).toBe(before[1]);
});

test.each([
  [
    'a reaction',
    () => ev({ type: 'm.reaction', sender: BOB, content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$target', key: '👍' } } }),
    { reactions: [{ key: '👍', count: 1, userIds: [BOB] }] },
  ],
  [
    'a thread reply',
    () => ev(text('in thread', { ts: 99_000, content: { 'm.relates_to': { rel_type: 'm.thread', event_id: '$target' } } })),
    { threadReplyCount: 1, threadLastReplyTs: 99_000 },
  ],
  ['a redaction', () => ev({ type: 'm.room.redaction', sender: ALICE, redacts: '$target', content: {} }), { isRedacted: true, body: '' }],
])('%s changes its target row and only that one', async (_name, make, want) => {
  const before = await openWith(ev(text('target', { id: '$target' })), ev(text('bystander', { id: '$other' })));
  await arrive(client, room, [make()]);
  const after = shown();
  expect(after.find((m) => m.eventId === '$target')).toMatchObject(want);
  expect(after.find((m) => m.eventId === '$other')).toBe(before[1]);
});

test('a redacted reaction leaves its message', async () => {
  const like = ev({
    id: '$like',
    type: 'm.reaction',
    sender: BOB,
    content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$target', key: '👍' } },
  });
  await openWith(ev(text('target', { id: '$target' })), like);
  expect(shown()[0].reactions).toHaveLength(1);
  await arrive(client, room, [ev({ type: 'm.room.redaction', sender: BOB, redacts: '$like', content: {} })]);
  expect(shown()[0].reactions).toEqual([]);
});

test('every decryption of a shown message updates it, retries included', async () => {
  const e = ev(encrypted({ id: '$enc' }));
  await openWith(e);
  await decrypt(e, null);
  await settle();
  expect(shown()[0]).toMatchObject({ isDecryptionFailure: true });
  await decrypt(e, { type: 'm.room.message', content: { msgtype: 'm.text', body: 'key arrived' } });
  await settle();
  expect(shown()[0]).toMatchObject({ isDecryptionFailure: false, body: 'key arrived', type: 'm.text' });
});

test('the own message shows once, from local echo to remote echo', async () => {
  await openWith(ev(text('earlier', { id: '$0' })));
  const local = new MatrixEvent({
    event_id: '~!chat:hs.test:txn1',
    room_id: ROOM,
    type: 'm.room.message',
    sender: ME,
    content: { msgtype: 'm.text', body: 'mine' },
    origin_server_ts: Date.now(),
  });
  local.setStatus(EventStatus.SENDING);
  room.addPendingEvent(local, 'txn1');
  await settle();
  expect(shown().map((m) => m.body)).toEqual(['earlier', 'mine']);
  expect(shown()[1].isPending).toBe(true);
  // The server's answer to the send marks it sent: the row loses its mark.
  room.updatePendingEvent(local, EventStatus.SENT, '$remote');
  await settle();
  expect(shown()[1]).toMatchObject({ eventId: '$remote', body: 'mine' });
  expect(shown()[1].isPending).toBeUndefined();
  await arrive(client, room, [
    new MatrixEvent({
      event_id: '$remote',
      room_id: ROOM,
      type: 'm.room.message',
      sender: ME,
      content: { msgtype: 'm.text', body: 'mine' },
      origin_server_ts: Date.now(),
      unsigned: { transaction_id: 'txn1' },
    }),
  ]);
  expect(shown().map((m) => [m.eventId, m.body])).toEqual([
    ['$0', 'earlier'],
    ['$remote', 'mine'],
  ]);
  expect(shown()[1].isPending).toBeUndefined();
});

test('a reply whose quoted message arrives later gets its quote', async () => {
  await openWith(ev(text('re', { id: '$re', content: { 'm.relates_to': { 'm.in_reply_to': { event_id: '$late' } } } })));
  expect(shown()[0].replyToEvent).toEqual({ senderId: '', senderName: '', body: '', status: 'missing' });
  await arrive(client, room, [ev(text('the question', { id: '$late', sender: BOB }))]);
  expect(shown()[0].replyToEvent).toEqual({ senderId: BOB, senderName: 'Bob', body: 'the question', status: 'loaded' });
});

test('a room no longer followed is not rebuilt on arrivals, and is up to date when opened again', async () => {
  const before = await openWith(ev(text('one', { id: '$1' })));
  stop();
  await arrive(client, room, [
    ev({ type: 'm.reaction', sender: BOB, content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$1', key: 'x' } } }),
    ev(text('two')),
  ]);
  expect(shown()).toHaveLength(1);
  rebuildRoomList(client, ROOM);
  expect(shown()).toHaveLength(2);
  expect(shown()[0]).not.toBe(before[0]);
  expect(shown()[0].reactions).toEqual([{ key: 'x', count: 1, userIds: [BOB] }]);
});

test('a decryption in a room no longer shown reaches its list too, retries included', async () => {
  const e = ev(encrypted({ id: '$enc' }));
  await openWith(e);
  stop();
  await decrypt(e, null);
  await settle();
  expect(shown()[0]).toMatchObject({ isDecryptionFailure: true });
  await decrypt(e, { type: 'm.room.message', content: { msgtype: 'm.text', body: 'key arrived' } });
  await settle();
  expect(shown()[0]).toMatchObject({ isDecryptionFailure: false, body: 'key arrived' });
});

test("an own edit shows through the library's echo of it, stays through later arrivals, and goes when its send fails", async () => {
  await openWith(ev(text('original', { id: '$m', sender: ME })));
  const answers: { resolve(v: unknown): void; reject(e: unknown): void }[] = [];
  vi.spyOn(client.http, 'authedRequest').mockImplementation(() => new Promise((resolve, reject) => answers.push({ resolve, reject })) as never);
  const edit = (body: string) =>
    client.sendEvent(
      ROOM,
      'm.room.message' as never,
      {
        msgtype: 'm.text',
        body: `* ${body}`,
        'm.new_content': { msgtype: 'm.text', body },
        'm.relates_to': { rel_type: 'm.replace', event_id: '$m' },
      } as never,
    );
  const row = () => [shown()[0].body, shown()[0].isEdited];

  const sent = edit('edited');
  await settle();
  expect(row()).toEqual(['edited', true]);
  answers[0].resolve({ event_id: '$edit1' });
  await sent;
  await arrive(client, room, [ev(text('unrelated', { sender: BOB }))]);
  expect(row()).toEqual(['edited', true]);

  const refused = edit('again').catch(() => {});
  await settle();
  expect(row()).toEqual(['again', true]);
  answers[1].reject(Object.assign(new Error('refused'), { httpStatus: 403, errcode: 'M_FORBIDDEN' }));
  await refused;
  // The outbox takes the failed echo out of the room.
  const failed = room
    .getLiveTimeline()
    .getEvents()
    .find((x) => x.status === EventStatus.NOT_SENT)!;
  client.cancelPendingEvent(failed);
  await settle();
  expect(row()).toEqual(['edited', true]);
  await arrive(client, room, [ev(text('later', { sender: BOB }))]);
  expect(row()).toEqual(['edited', true]);
});

test('older history at the top: new rows first, every listed message keeps its object', async () => {
  const before = await openWith(ev(text('middle', { id: '$m' })), ev(text('newest', { id: '$n' })));
  room.addEventsToTimeline([ev(text('oldest', { id: '$o' }))], true, false, room.getLiveTimeline());
  await settle();
  expect(shown().map((m) => m.eventId)).toEqual(['$o', '$m', '$n']);
  expect(shown()[1]).toBe(before[0]);
  expect(shown()[2]).toBe(before[1]);
});

test('a cancelled own message leaves the list', async () => {
  await openWith(ev(text('earlier', { id: '$0' })));
  const local = new MatrixEvent({
    event_id: '~!chat:hs.test:txn9',
    room_id: ROOM,
    type: 'm.room.message',
    sender: ME,
    content: { msgtype: 'm.text', body: 'oops' },
    origin_server_ts: Date.now(),
  });
  local.setStatus(EventStatus.NOT_SENT);
  room.addPendingEvent(local, 'txn9');
  await settle();
  expect(shown().map((m) => m.body)).toEqual(['earlier', 'oops']);
  room.updatePendingEvent(local, EventStatus.CANCELLED);
  await settle();
  expect(shown().map((m) => m.body)).toEqual(['earlier']);
});

test('encrypted reactions and edits are not rows, even before they are decrypted', async () => {
  await openWith(
    ev(text('target', { id: '$t' })),
    ev(encrypted({ content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$t', key: '👍' } } })),
    ev(encrypted({ content: { 'm.relates_to': { rel_type: 'm.replace', event_id: '$t' } } })),
    ev(encrypted({ id: '$secret' })),
  );
  expect(shown().map((m) => m.eventId)).toEqual(['$t', '$secret']);
});

describe('a change to listed messages in a long list', () => {
  const LONG = 400;
  async function openLong() {
    const events = Array.from({ length: LONG }, (_, i) => ev(text(`message ${i}`, { id: `$m${i}` })));
    const before = await openWith(...events);
    stop();
    return before;
  }
  const like = (target: string) =>
    ev({ type: 'm.reaction', sender: BOB, content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: target, key: '👍' } } });

  test.each([
    ['near the bottom', `$m${LONG - 3}`],
    ['near the top', '$m2'],
  ])('a reaction %s maps that message again and reads no other event of the timeline', async (_where, target) => {
    const before = await openLong();
    await arrive(client, room, [like(target)]);
    const reads = vi.spyOn(MatrixEvent.prototype, 'getId');
    rebuildRoomList(client, ROOM);
    expect(reads.mock.calls.length).toBeLessThan(LONG / 4);
    const after = shown();
    expect(after).toHaveLength(LONG);
    after.forEach((m, i) =>
      m.eventId === target ? expect(m.reactions).toEqual([{ key: '👍', count: 1, userIds: [BOB] }]) : expect(m).toBe(before[i]),
    );
  });

  test('older history and a change to a listed message in one rebuild: both show', async () => {
    const before = await openLong();
    room.addEventsToTimeline([ev(text('oldest', { id: '$o' }))], true, false, room.getLiveTimeline());
    await arrive(client, room, [like('$m5')]);
    rebuildRoomList(client, ROOM);
    const after = shown();
    expect(after.map((m) => m.eventId).slice(0, 3)).toEqual(['$o', '$m0', '$m1']);
    expect(after[6].reactions).toEqual([{ key: '👍', count: 1, userIds: [BOB] }]);
    expect(after[1]).toBe(before[0]);
    expect(after.at(-1)).toBe(before.at(-1));
  });

  test('a listed message redacted in a long list becomes its redacted row in its place', async () => {
    await openLong();
    await arrive(client, room, [ev({ type: 'm.room.redaction', sender: ALICE, redacts: '$m7', content: {} })]);
    rebuildRoomList(client, ROOM);
    expect(shown()[7]).toMatchObject({ eventId: '$m7', isRedacted: true, body: '' });
    expect(shown()).toHaveLength(LONG);
  });
});
