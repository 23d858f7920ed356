import { beforeEach, describe, expect, test, vi } from 'vitest';
import { EventStatus, MatrixEvent, type MatrixClient, type Room } from 'matrix-js-sdk';
import { makeClient } from '../../testing/fixtures/rooms';
import { eventToMessage } from './event-mapping';
import { contentHashOfText, computeContentHash } from './logic/content';
import { useMessageStore } from './message-store';
import type { ChatMessage } from './types';
import { ALICE, BOB, ROOM, arrive, chatRoom, decrypt, encrypted, settle, text, timelineEvent } from './test-support/timeline';

let client: MatrixClient;
let room: Room;
beforeEach(async () => {
  client = makeClient();
  room = await chatRoom(client);
  useMessageStore.getState().resetState();
});

/** Adds the events and maps the one at `pick` (default: the first). */
async function mapOf(events: MatrixEvent[], pick = 0): Promise<ChatMessage> {
  await arrive(client, room, events);
  return eventToMessage(events[pick], client);
}

const ev = timelineEvent;
const reaction = (target: string, key: unknown, sender = BOB) =>
  ev({ type: 'm.reaction', sender, content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: target, key } } });
const edit = (target: string, sender: string, newContent: unknown) =>
  ev({
    sender,
    content: { msgtype: 'm.text', body: '* edited', 'm.new_content': newContent, 'm.relates_to': { rel_type: 'm.replace', event_id: target } },
  });

test.each<[string, () => Promise<ChatMessage>, Partial<ChatMessage> & { hash?: 'absent' }]>([
  [
    'a plain message',
    () => mapOf([ev(text('hello', { id: '$p', ts: 1234 }))]),
    {
      eventId: '$p',
      roomId: ROOM,
      senderId: ALICE,
      senderName: 'Alice',
      senderMxcAvatar: 'mxc://hs.test/alice',
      body: 'hello',
      formattedBody: null,
      timestamp: 1234,
      type: 'm.text',
      isEncrypted: false,
      isDecryptionFailure: false,
      isEdited: false,
      isRedacted: false,
      replyToEvent: null,
      reactions: [],
      url: null,
      geoUri: null,
      info: null,
      file: null,
      threadRootId: null,
      threadReplyCount: 0,
      threadLastReplyTs: null,
    },
  ],
  [
    'a redacted message',
    () =>
      mapOf([
        ev(text('secret', { id: '$r', content: { formatted_body: '<b>s</b>' } })),
        ev({ type: 'm.room.redaction', sender: ALICE, redacts: '$r', content: {} }),
      ]),
    { body: '', formattedBody: null, isRedacted: true, type: 'm.room.message', senderId: ALICE, hash: 'absent' },
  ],
  [
    'an edited message, edit by its sender',
    () =>
      mapOf([
        ev(text('first', { id: '$e' })),
        edit('$e', ALICE, { msgtype: 'm.text', body: 'second', format: 'org.matrix.custom.html', formatted_body: '<i>second</i>' }),
      ]),
    { body: 'second', formattedBody: '<i>second</i>', isEdited: true },
  ],
  [
    'an "edit" by another sender',
    () => mapOf([ev(text('first', { id: '$e' })), edit('$e', BOB, { msgtype: 'm.text', body: 'hijacked' })]),
    { body: 'first', isEdited: false },
  ],
  [
    'an edit without m.new_content is ignored',
    () => mapOf([ev(text('first', { id: '$e' })), ev({ content: { body: '* x', 'm.relates_to': { rel_type: 'm.replace', event_id: '$e' } } })]),
    { body: 'first', isEdited: false },
  ],
  ...(
    [
      ['a string', 'second'],
      ['a number', 42],
      ['a list', [{ msgtype: 'm.text', body: 'second' }]],
      ['null', null],
      ['an object without body', { msgtype: 'm.text' }],
      ['an object whose body is not a string', { msgtype: 'm.text', body: ['second'] }],
      ['an object without msgtype', { body: 'second' }],
      ['an object whose msgtype is not a string', { msgtype: 1, body: 'second' }],
    ] as const
  ).map(([what, newContent]): [string, () => Promise<ChatMessage>, Partial<ChatMessage>] => [
    `an edit whose m.new_content is ${what} is ignored`,
    () => mapOf([ev(text('first', { id: '$e' })), edit('$e', ALICE, newContent)]),
    { body: 'first', type: 'm.text', isEdited: false },
  ]),
  [
    'an edit that turns the message into another kind of message is ignored',
    () => mapOf([ev(text('first', { id: '$e' })), edit('$e', ALICE, { msgtype: 'm.notice', body: 'a notice now' })]),
    { body: 'first', type: 'm.text', isEdited: false },
  ],
  [
    'an edit of another event type is ignored',
    () =>
      mapOf([
        ev(text('first', { id: '$e' })),
        ev({
          type: 'm.sticker',
          sender: ALICE,
          content: {
            body: '* x',
            'm.new_content': { msgtype: 'm.text', body: 'sticker' },
            'm.relates_to': { rel_type: 'm.replace', event_id: '$e' },
          },
        }),
      ]),
    { body: 'first', isEdited: false },
  ],
  [
    "an edit into plain text is one this program's editor makes of any message",
    () => mapOf([ev({ id: '$e', content: { msgtype: 'm.emote', body: 'waves' } }), edit('$e', ALICE, { msgtype: 'm.text', body: 'waves twice' })]),
    { body: 'waves twice', type: 'm.text', isEdited: true },
  ],
  [
    'a newer invalid edit leaves the last valid edit shown',
    () =>
      mapOf([
        ev(text('first', { id: '$e', ts: 1_000 })),
        ev({
          sender: ALICE,
          ts: 2_000,
          content: {
            msgtype: 'm.text',
            body: '* ok',
            'm.new_content': { msgtype: 'm.text', body: 'second' },
            'm.relates_to': { rel_type: 'm.replace', event_id: '$e' },
          },
        }),
        ev({
          sender: ALICE,
          ts: 3_000,
          content: { msgtype: 'm.text', body: '* bad', 'm.new_content': { body: 7 }, 'm.relates_to': { rel_type: 'm.replace', event_id: '$e' } },
        }),
      ]),
    { body: 'second', isEdited: true },
  ],
  [
    'an edit of an edit is ignored',
    () =>
      mapOf(
        [
          ev(text('first', { id: '$e' })),
          ev({
            id: '$e2',
            sender: ALICE,
            content: {
              msgtype: 'm.text',
              body: '* second',
              'm.new_content': { msgtype: 'm.text', body: 'second' },
              'm.relates_to': { rel_type: 'm.replace', event_id: '$e' },
            },
          }),
          edit('$e2', ALICE, { msgtype: 'm.text', body: 'third' }),
        ],
        1,
      ),
    { body: '* second', eventId: '$e2' },
  ],
  [
    'a reply to a loaded message',
    () =>
      mapOf(
        [
          ev(text('question', { id: '$q', sender: BOB })),
          ev(text('answer', { content: { 'm.relates_to': { 'm.in_reply_to': { event_id: '$q' } } } })),
        ],
        1,
      ),
    { replyToEvent: { senderId: BOB, senderName: 'Bob', body: 'question', status: 'loaded' } },
  ],
  [
    'a reply to a message not loaded',
    () => mapOf([ev(text('answer', { content: { 'm.relates_to': { 'm.in_reply_to': { event_id: '$gone' } } } }))]),
    { replyToEvent: { senderId: '', senderName: '', body: '', status: 'missing' } },
  ],
  [
    'a reply to a message of another room is not looked up there',
    () => {
      const elsewhere = ev(text('other room', { id: '$far' }), '!other:hs.test');
      return mapOf([elsewhere, ev(text('answer', { content: { 'm.relates_to': { 'm.in_reply_to': { event_id: '$far' } } } }))], 1);
    },
    { replyToEvent: { senderId: '', senderName: '', body: '', status: 'missing' } },
  ],
  [
    'a reply to an edited message quotes its own text',
    () =>
      mapOf(
        [
          ev(text('before', { id: '$q' })),
          edit('$q', ALICE, { body: 'after' }),
          ev(text('re', { sender: BOB, content: { 'm.relates_to': { 'm.in_reply_to': { event_id: '$q' } } } })),
        ],
        2,
      ),
    { replyToEvent: { senderId: ALICE, senderName: 'Alice', body: 'before', status: 'loaded' } },
  ],
  [
    'a reply to a redacted message',
    () =>
      mapOf(
        [
          ev(text('oops', { id: '$q' })),
          ev({ type: 'm.room.redaction', redacts: '$q', content: {} }),
          ev(text('re', { content: { 'm.relates_to': { 'm.in_reply_to': { event_id: '$q' } } } })),
        ],
        2,
      ),
    { replyToEvent: { senderId: ALICE, senderName: 'Alice', body: '', status: 'deleted' } },
  ],
  [
    'a reply id that is not a string',
    () => mapOf([ev(text('q', { id: '$q' })), ev(text('re', { content: { 'm.relates_to': { 'm.in_reply_to': { event_id: ['$q'] } } } }))], 1),
    { replyToEvent: null },
  ],
  [
    'reactions, largest group first, ties in order of arrival',
    () =>
      mapOf([
        ev(text('vote', { id: '$v' })),
        reaction('$v', 'a', ALICE),
        reaction('$v', 'b', BOB),
        reaction('$v', 'c', BOB),
        reaction('$v', 'b', ALICE),
      ]),
    {
      reactions: [
        { key: 'b', count: 2, userIds: [BOB, ALICE] },
        { key: 'a', count: 1, userIds: [ALICE] },
        { key: 'c', count: 1, userIds: [BOB] },
      ],
    },
  ],
  [
    'reaction keys that are not non-empty strings',
    () =>
      mapOf([
        ev(text('vote', { id: '$v' })),
        reaction('$v', 5),
        reaction('$v', ''),
        reaction('$v', { x: 1 }),
        reaction('$v', '__proto__'),
        reaction('$v', 'ok'),
      ]),
    { reactions: [{ key: 'ok', count: 1, userIds: [BOB] }] },
  ],
  [
    'a thread root',
    () =>
      mapOf([
        ev(text('root', { id: '$root' })),
        ev(text('r1', { ts: 50_000, content: { 'm.relates_to': { rel_type: 'm.thread', event_id: '$root' } } })),
        ev(text('r2', { ts: 60_000, content: { 'm.relates_to': { rel_type: 'm.thread', event_id: '$root' } } })),
      ]),
    { threadRootId: null, threadReplyCount: 2, threadLastReplyTs: 60_000 },
  ],
  [
    'a thread reply',
    () => mapOf([ev(text('root', { id: '$root' })), ev(text('r1', { content: { 'm.relates_to': { rel_type: 'm.thread', event_id: '$root' } } }))], 1),
    { threadRootId: '$root', threadReplyCount: 0 },
  ],
  [
    'a thread root that points at itself',
    () => mapOf([ev(text('me', { id: '$self', content: { 'm.relates_to': { rel_type: 'm.thread', event_id: '$self' } } }))]),
    { threadRootId: null },
  ],
  [
    'a rel_type that is not a string',
    () => mapOf([ev(text('x', { content: { 'm.relates_to': { rel_type: ['m.thread'], event_id: '$root' } } }))]),
    { threadRootId: null, isEdited: false },
  ],
  [
    'an m.relates_to that is not an object',
    () => mapOf([ev(text('x', { content: { 'm.relates_to': 'm.thread' } }))]),
    { threadRootId: null, replyToEvent: null, isEdited: false },
  ],
  [
    'a location',
    () => mapOf([ev({ content: { msgtype: 'm.location', body: 'here', geo_uri: 'geo:52.5,13.4' } })]),
    { type: 'm.location', geoUri: 'geo:52.5,13.4', url: null },
  ],
  [
    'an encrypted attachment',
    () =>
      mapOf([
        ev({ content: { msgtype: 'm.image', body: 'a.png', info: { mimetype: 'image/png', w: 4 }, file: { url: 'mxc://hs.test/f', v: 'v2' } } }),
      ]),
    { type: 'm.image', url: 'mxc://hs.test/f', info: { mimetype: 'image/png', w: 4 }, file: { url: 'mxc://hs.test/f', v: 'v2' } },
  ],
  ['a body that is not a string', () => mapOf([ev({ content: { msgtype: 'm.text', body: 42 } })]), { body: '', hash: 'absent' }],
  [
    'a formatted_body that is not a string',
    () => mapOf([ev(text('x', { content: { format: 'org.matrix.custom.html', formatted_body: { html: '<b>' } } }))]),
    { formattedBody: null },
  ],
  [
    'an HTML formatted_body',
    () => mapOf([ev(text('x', { content: { format: 'org.matrix.custom.html', formatted_body: '<b>x</b>' } }))]),
    { body: 'x', formattedBody: '<b>x</b>' },
  ],
  [
    'a formatted_body of another format',
    () => mapOf([ev(text('x', { content: { format: 'org.example.markup', formatted_body: '<b>y</b>' } }))]),
    { body: 'x', formattedBody: null },
  ],
  [
    'a formatted_body without a format',
    () => mapOf([ev(text('x', { content: { formatted_body: '<b>y</b>' } }))]),
    { body: 'x', formattedBody: null },
  ],
  [
    'a format that is not a string',
    () => mapOf([ev(text('x', { content: { format: ['org.matrix.custom.html'], formatted_body: '<b>y</b>' } }))]),
    { formattedBody: null },
  ],
  ['a msgtype that is not a string', () => mapOf([ev({ content: { msgtype: 7, body: 'x' } })]), { type: 'm.room.message' }],
  ['a url that is not a string', () => mapOf([ev({ content: { msgtype: 'm.file', body: 'f', url: 9 } })]), { url: null }],
  ['a geo_uri that is not a string', () => mapOf([ev({ content: { msgtype: 'm.location', body: 'x', geo_uri: ['geo:1,2'] } })]), { geoUri: null }],
  ['an info that is not an object', () => mapOf([ev({ content: { msgtype: 'm.image', body: 'x', info: 'big' } })]), { info: null }],
  ['an info that is a list', () => mapOf([ev({ content: { msgtype: 'm.image', body: 'x', info: [1] } })]), { info: null }],
  [
    'a file that is not an object',
    () => mapOf([ev({ content: { msgtype: 'm.file', body: 'x', file: 'mxc://hs.test/f' } })]),
    { file: null, url: null },
  ],
  [
    'a plain message saying "Cannot decrypt"',
    () => mapOf([ev(text('** Cannot decrypt: Unable to decrypt, Encrypted event not found'))]),
    { isDecryptionFailure: false, type: 'm.text' },
  ],
  ['a 64 KiB body', () => mapOf([ev(text('x'.repeat(65_536)))]), { body: 'x'.repeat(65_536) }],
])('%s', async (_name, map, want) => {
  const { hash, ...fields } = want;
  const m = await map();
  expect(m).toMatchObject(fields);
  if (hash === 'absent') expect('contentHash' in m).toBe(false);
});

test('an encrypted message: waiting for its key, then failing, then decrypted', async () => {
  const e = timelineEvent(encrypted({ id: '$enc' }));
  await arrive(client, room, [e]);
  const waiting = eventToMessage(e, client);
  expect(waiting).toMatchObject({ type: 'm.room.encrypted', body: '', isEncrypted: true, isDecryptionFailure: false });
  expect('contentHash' in waiting).toBe(false);

  await decrypt(e, null);
  expect(eventToMessage(e, client)).toMatchObject({ type: 'm.bad.encrypted', isEncrypted: true, isDecryptionFailure: true });

  await decrypt(e, { type: 'm.room.message', content: { msgtype: 'm.text', body: 'at last' } });
  expect(eventToMessage(e, client)).toMatchObject({ type: 'm.text', body: 'at last', isEncrypted: true, isDecryptionFailure: false });
});

test.each([
  ['queued', EventStatus.QUEUED, true],
  ['encrypting', EventStatus.ENCRYPTING, true],
  ['pending', EventStatus.SENDING, true],
  ['failed', EventStatus.NOT_SENT, false],
  ['confirmed', EventStatus.SENT, false],
  ['cancelled', EventStatus.CANCELLED, false],
])('%s: a local echo (status %s) maps with its local id and text; marked pending: %s', async (_name, status, pending) => {
  const e = timelineEvent(text('on its way', { id: '~!chat:hs.test:m1', sender: '@me:hs.test' }));
  e.setStatus(status);
  const m = eventToMessage(e, client);
  expect(m).toMatchObject({ eventId: '~!chat:hs.test:m1', body: 'on its way', senderId: '@me:hs.test' });
  expect(m.isPending === true).toBe(pending);
});

test('an event from the server is not marked pending', async () => {
  const m = await mapOf([ev(text('arrived', { id: '$arrived' }))]);
  expect(m).not.toHaveProperty('isPending');
});

test('a thousand reaction keys on one message map in full', async () => {
  const target = timelineEvent(text('popular', { id: '$pop' }));
  const many = Array.from({ length: 2000 }, (_, i) => reaction('$pop', `k${i % 1000}`, i % 2 ? ALICE : BOB));
  const m = await mapOf([target, ...many]);
  expect(m.reactions).toHaveLength(1000);
  expect(m.reactions.every((r) => r.count === 2)).toBe(true);
});

test('an event whose every getter throws still maps to a row', () => {
  const hostile = new Proxy(timelineEvent(text('x')), {
    get(target, prop, receiver) {
      if (prop === 'getId') return () => '$h';
      const v = Reflect.get(target, prop, receiver);
      return typeof v === 'function'
        ? () => {
            throw new Error('boom');
          }
        : v;
    },
  });
  const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
  expect(eventToMessage(hostile, client)).toMatchObject({ eventId: '$h', body: '', senderName: 'Unknown' });
  warn.mockRestore();
});

test.each([
  ['abc', '17862'],
  // Seven base-31 digits of 2^31 (as code units 0..30) hash to -2^31.
  [String.fromCharCode(...[2, 13, 0, 9, 30, 12, 2]), '80000000'],
])('content hash of the text %j is %s', (textToHash, want) => {
  expect(contentHashOfText(textToHash)).toBe(want);
});

test('content hash: sender, body and message type; none for an empty body', () => {
  expect(computeContentHash({ body: 'ok', msgtype: 'm.text' }, '@a:hs')).toBe(contentHashOfText('@a:hs:ok:m.text'));
  expect(computeContentHash({ body: 'ok' }, '@a:hs')).toBe(contentHashOfText('@a:hs:ok:'));
  expect(computeContentHash({ body: '' }, '@a:hs')).toBeUndefined();
});

describe('a homeserver from before v1.7, which serves an edited message with its latest edit applied', () => {
  /** A message as such a server serves it: the edit's new content in place of its own, the edit bundled by id. */
  const served = (content: Record<string, unknown>, by = ALICE) =>
    new MatrixEvent({
      event_id: '$orig',
      room_id: ROOM,
      type: 'm.room.message',
      sender: ALICE,
      content,
      origin_server_ts: 1_000,
      unsigned: { 'm.relations': { 'm.replace': { event_id: '$edit', origin_server_ts: 2_000, sender: by } } },
    });
  const original = {
    event_id: '$orig',
    room_id: ROOM,
    type: 'm.room.message',
    sender: ALICE,
    content: { msgtype: 'm.text', body: 'what was written' },
  };

  test.each<[string, Record<string, unknown>, string, Partial<ChatMessage>]>([
    ['a body that is no text', { msgtype: 'm.text', body: 7 }, ALICE, { body: 'what was written', isEdited: false }],
    ['a changed kind of message', { msgtype: 'm.notice', body: 'hijacked' }, ALICE, { body: 'what was written', type: 'm.text', isEdited: false }],
    ['an edit by someone else', { msgtype: 'm.text', body: 'not yours' }, BOB, { body: 'what was written', isEdited: false }],
    ['a valid edit', { msgtype: 'm.text', body: 'edited' }, ALICE, { body: 'edited', isEdited: true }],
  ])('%s: the original is fetched once, and the edit rules decide what shows', async (_name, content, by, want) => {
    const fetch = vi.spyOn(client, 'fetchRoomEvent').mockResolvedValue(original as never);
    const event = served(content, by);
    await arrive(client, room, [event]);
    eventToMessage(event, client);
    await settle();
    expect(eventToMessage(event, client)).toMatchObject(want);
    eventToMessage(event, client);
    expect(fetch.mock.calls).toEqual([[ROOM, '$orig']]);
  });

  test('an answer that is not the same event, or no answer, leaves the message as served', async () => {
    const fetch = vi.spyOn(client, 'fetchRoomEvent');
    fetch.mockResolvedValueOnce({ ...original, sender: BOB } as never);
    const forged = served({ msgtype: 'm.text', body: 'as served' });
    await arrive(client, room, [forged]);
    eventToMessage(forged, client);
    await settle();
    expect(eventToMessage(forged, client).body).toBe('as served');
  });

  test('a whole edit bundled (newer servers) fetches nothing', async () => {
    const fetch = vi.spyOn(client, 'fetchRoomEvent');
    const event = new MatrixEvent({
      ...original,
      unsigned: { 'm.relations': { 'm.replace': { event_id: '$edit', sender: ALICE, type: 'm.room.message', content: { body: '* x' } } } },
    });
    await arrive(client, room, [event]);
    expect(eventToMessage(event, client).body).toBe('what was written');
    expect(fetch).not.toHaveBeenCalled();
  });
});
