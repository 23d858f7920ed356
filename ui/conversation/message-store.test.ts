import { beforeEach, expect, test } from 'vitest';
import { useMessageStore } from './message-store';
import { chatMessage } from './test-support/messages';

const ROOM = '!room:hs.test';
const store = () => useMessageStore.getState();
const list = (roomId = ROOM) => store().messagesByRoom.get(roomId);

beforeEach(() => store().resetState());

function notifications(f: () => void): number {
  let n = 0;
  const off = useMessageStore.subscribe(() => n++);
  f();
  off();
  return n;
}

test('addMessage keeps two messages with the same sender, text and type under different ids, and drops a repeated id', () => {
  store().addMessage(ROOM, chatMessage('$a', { body: 'ok', contentHash: '1a' }));
  store().addMessage(ROOM, chatMessage('$b', { body: 'ok', contentHash: '1a' }));
  store().addMessage(ROOM, chatMessage('$a', { body: 'changed' }));
  expect(list()!.map((m) => [m.eventId, m.body])).toEqual([
    ['$a', 'ok'],
    ['$b', 'ok'],
  ]);
});

test('a thread reply goes to its thread and counts on the root; the room list does not gain it', () => {
  store().setMessages(ROOM, [chatMessage('$root'), chatMessage('$other')]);
  const other = list()![1];
  store().addMessage(ROOM, chatMessage('$r1', { threadRootId: '$root', timestamp: 5_000 }));
  store().addMessage(ROOM, chatMessage('$r1', { threadRootId: '$root', timestamp: 6_000 }));
  store().addMessage(ROOM, chatMessage('$r2', { threadRootId: '$root', timestamp: 7_000, contentHash: 'x' }));
  expect(list()!.map((m) => m.eventId)).toEqual(['$root', '$other']);
  expect(list()![0]).toMatchObject({ threadReplyCount: 2, threadLastReplyTs: 7_000 });
  expect(list()![1]).toBe(other);
  expect(
    store()
      .threadMessages.get('$root')!
      .map((m) => m.eventId),
  ).toEqual(['$r1', '$r2']);
});

test('addThreadMessage ignores a known event id but not an equal content hash', () => {
  store().addThreadMessage('$root', chatMessage('$r1', { contentHash: 'h' }));
  store().addThreadMessage('$root', chatMessage('$r1'));
  store().addThreadMessage('$root', chatMessage('$r2', { contentHash: 'h' }));
  expect(
    store()
      .threadMessages.get('$root')!
      .map((m) => m.eventId),
  ).toEqual(['$r1', '$r2']);
});

test.each([
  ['updateMessage', () => store().updateMessage(ROOM, '$missing', { body: 'x' })],
  ['removeMessage', () => store().removeMessage(ROOM, '$missing')],
  ['updateReactions', () => store().updateReactions(ROOM, '$missing', [])],
  ['updateMessage without a list', () => store().updateMessage('!other', '$a', { body: 'x' })],
])('%s aimed at nothing changes nothing and tells nobody', (_name, act) => {
  store().setMessages(ROOM, [chatMessage('$a')]);
  const before = store().messagesByRoom;
  expect(notifications(act)).toBe(0);
  expect(store().messagesByRoom).toBe(before);
});

test('updateMessage replaces the map, the list and the one entry; the others keep their identity', () => {
  store().setMessages(ROOM, [chatMessage('$a'), chatMessage('$b')]);
  const [a, b] = list()!;
  const before = store().messagesByRoom;
  store().updateMessage(ROOM, '$b', { body: 'patched' });
  expect(store().messagesByRoom).not.toBe(before);
  expect(before.get(ROOM)![1].body).toBe('ok');
  expect(list()![0]).toBe(a);
  expect(list()![1]).not.toBe(b);
  expect(list()![1].body).toBe('patched');
});

test('prependMessages puts older messages first; an absent list counts as empty', () => {
  store().prependMessages(ROOM, [chatMessage('$b')]);
  store().prependMessages(ROOM, [chatMessage('$a')]);
  expect(list()!.map((m) => m.eventId)).toEqual(['$a', '$b']);
});

test('the open thread survives other changes until closed or reset', () => {
  store().openThread(ROOM, '$root');
  store().setMessages('!elsewhere', []);
  expect(store()).toMatchObject({ activeThreadId: '$root', activeThreadRoomId: ROOM });
  store().closeThread();
  expect(store()).toMatchObject({ activeThreadId: null, activeThreadRoomId: null });
});
