import { beforeEach, expect, test, vi } from 'vitest';
import { EventStatus, ReceiptType } from 'matrix-js-sdk';
import { addRoom, makeClient, makeEvent, member, ME } from '../../testing/fixtures/rooms';
import { isServerEventId, markRoomRead, readToEnd, readUpTo, sendReceipt } from './read-receipts';

// The badge is the room model's: a read reaches it as the user's read mark.
const noted = vi.hoisted(() => vi.fn());
vi.mock('@/sync', async (importOriginal) => ({ ...(await importOriginal<typeof import('@/sync')>()), noteRoomRead: noted }));

const ROOM = '!r:hs.test';

beforeEach(() => {
  noted.mockReset();
});

async function setup() {
  const client = makeClient();
  const room = await addRoom(client, {
    roomId: ROOM,
    state: [member(ME, 'join')],
    timeline: [{ type: 'm.room.message', content: { body: 'hi' }, sender: '@bob:hs.test' }],
  });
  const send = vi.spyOn(client, 'sendReadReceipt').mockResolvedValue({});
  return { client, room, send };
}

test.each([
  [true, ReceiptType.Read],
  [false, ReceiptType.ReadPrivate],
])('receipts on %s: a %s receipt for the last event, and the badge cleared', async (on, type) => {
  const { client, room, send } = await setup();
  expect(markRoomRead(client, ROOM, on)).toBe(true);
  const last = room.getLiveTimeline().getEvents().at(-1)!;
  expect(send).toHaveBeenCalledWith(last, type);
  expect(noted).toHaveBeenCalledExactlyOnceWith(client, ROOM);
});

test('a local echo at the end is never receipted: the last event from the homeserver is', async () => {
  const { client, room, send } = await setup();
  const fromServer = room.getLiveTimeline().getEvents().at(-1)!;
  const echo = makeEvent(ROOM, { type: 'm.room.message', content: { body: 'mine' } });
  echo.setStatus(EventStatus.SENDING);
  echo.event.event_id = '~' + ROOM + ':txn1';
  room.getLiveTimeline().addEvent(echo, { toStartOfTimeline: false, addToState: false });
  markRoomRead(client, ROOM, true);
  expect(send).toHaveBeenCalledWith(fromServer, ReceiptType.Read);
});

test('a room the client does not know: nothing happens', () => {
  const client = makeClient();
  expect(markRoomRead(client, ROOM, true)).toBe(false);
  expect(noted).not.toHaveBeenCalled();
});

test.each([
  ['$abc', true],
  ['~!room:hs.test:m1797215504507.0', false],
  ['$', false],
  ['', false],
  [null, false],
])('%s is a server event id: %s', (id, want) => {
  expect(isServerEventId(id)).toBe(want);
});

test('a receipt for a local echo is refused, whether sending or sent without its remote echo yet', async () => {
  const { client, room, send } = await setup();
  for (const status of [EventStatus.SENDING, EventStatus.SENT, EventStatus.NOT_SENT]) {
    const echo = makeEvent(ROOM, { type: 'm.room.message', content: { body: 'mine' } });
    echo.setStatus(status);
    echo.event.event_id = `~${ROOM}:m${status}`;
    expect(sendReceipt(client, echo, true)).toBe(false);
  }
  expect(send).not.toHaveBeenCalled();
  expect(sendReceipt(client, room.getLiveTimeline().getEvents().at(-1)!, false)).toBe(true);
  expect(send).toHaveBeenCalledTimes(1);
});

test('the timeline reads to the end once per event: the same last event again sends nothing, yet clears the badge', async () => {
  const { client, room, send } = await setup();
  const last = room.getLiveTimeline().getEvents().at(-1)!;
  expect(readToEnd(client, room, true)).toBe(last.getId());
  expect(send).toHaveBeenCalledTimes(1);
  expect(readToEnd(client, room, true, last.getId()!)).toBe(last.getId());
  expect(send).toHaveBeenCalledTimes(1);
  expect(noted.mock.calls).toEqual([
    [client, ROOM],
    [client, ROOM],
  ]);
});

test('a row read up to: a receipt and the badge cleared; a local echo or a missing event does nothing', async () => {
  const { client, room, send } = await setup();
  const echo = makeEvent(ROOM, { type: 'm.room.message', content: { body: 'mine' } });
  echo.setStatus(EventStatus.SENDING);
  expect(readUpTo(client, echo, true)).toBe(false);
  expect(readUpTo(client, null, true)).toBe(false);
  expect(send).not.toHaveBeenCalled();
  expect(noted).not.toHaveBeenCalled();
  const seen = room.getLiveTimeline().getEvents().at(-1)!;
  expect(readUpTo(client, seen, false)).toBe(true);
  expect(send).toHaveBeenCalledWith(seen, ReceiptType.ReadPrivate);
  expect(noted).toHaveBeenCalledExactlyOnceWith(client, ROOM);
});
