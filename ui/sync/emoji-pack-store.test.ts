import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { MatrixEvent, type MatrixClient } from 'matrix-js-sdk';
import { addRoom, create, makeClient, makeEvent, type EventFixture } from '../../testing/fixtures/rooms';

const seam = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => seam.client,
}));
const { useEmojiPackStore } = await import('./emoji-pack-store');

const ROOM = '!room:hs.test';
const PLAIN = '!plain:hs.test';
const pack = (stateKey: string, images: Record<string, unknown>, meta?: unknown): EventFixture => ({
  type: 'im.ponies.room_emotes',
  stateKey,
  content: { images, ...(meta ? { pack: meta } : {}) },
});
const userPack = (content: Record<string, unknown>) => new MatrixEvent({ type: 'im.ponies.user_emotes', content, sender: '@me:hs.test' });

let client: MatrixClient;
const store = () => useEmojiPackStore.getState();

beforeEach(async () => {
  client = makeClient();
  seam.client = client;
  store().resetState();
  await addRoom(client, {
    roomId: ROOM,
    state: [
      create(),
      pack(
        'first',
        { party: { url: 'mxc://hs.test/first-party', body: 'Party', usage: ['emoticon', 3] }, Blob: { url: 'mxc://hs.test/blob' } },
        { display_name: 'First', avatar_url: '' },
      ),
      pack('second', { party: { url: 'mxc://hs.test/second-party' }, wave: { url: 'mxc://hs.test/wave' } }),
      pack('broken', { a: null, b: { body: 'no url' }, c: { url: 42 }, d: { url: 'https://elsewhere.example/x.png' }, e: 'x' }),
      { type: 'im.ponies.room_emotes', stateKey: 'not-object', content: { images: ['mxc://hs.test/z'] } },
    ],
  });
  await addRoom(client, { roomId: PLAIN, state: [create()] });
  client.store.storeAccountDataEvents([userPack({ images: { party: { url: 'mxc://hs.test/user-party' }, cat: { url: 'mxc://hs.test/cat' } } })]);
  store().loadUserEmojis();
  store().loadRoomEmojisFor([ROOM, PLAIN, '!unknown:hs.test']);
});
afterEach(() => {
  seam.client = null;
});

test('room packs keep state-event order; unusable entries and empty packs are dropped', () => {
  const packs = store().roomPacks[ROOM];
  expect([...packs.keys()]).toEqual(['first', 'second']);
  expect(packs.get('first')).toEqual({
    displayName: 'First',
    emojis: [
      { shortcode: 'party', url: 'mxc://hs.test/first-party', body: 'Party', usage: ['emoticon'] },
      { shortcode: 'Blob', url: 'mxc://hs.test/blob' },
    ],
  });
  expect(store().roomPacks[PLAIN].size).toBe(0);
  expect('!unknown:hs.test' in store().roomPacks).toBe(false);
});

test.each([
  ['the first room pack wins over later packs and the user pack', ROOM, 'party', 'mxc://hs.test/first-party'],
  ['a later room pack serves what earlier ones lack', ROOM, 'wave', 'mxc://hs.test/wave'],
  ['the user pack serves rooms without packs', PLAIN, 'party', 'mxc://hs.test/user-party'],
  ['the user pack serves shortcodes no room pack has', ROOM, 'cat', 'mxc://hs.test/cat'],
  ['exact match only', ROOM, 'Party', null],
  ['unknown shortcode', ROOM, 'nope', null],
])('resolveShortcode: %s', (_name, roomId, shortcode, expected) => {
  expect(store().resolveShortcode(roomId, shortcode)).toBe(expected);
});

test('search ignores case, takes each shortcode once, and returns at most eight', async () => {
  expect(
    store()
      .searchCustomEmoji(ROOM, 'PAR')
      .map((e) => [e.shortcode, e.url]),
  ).toEqual([['party', 'mxc://hs.test/first-party']]);
  expect(
    store()
      .searchCustomEmoji(ROOM, 'b')
      .map((e) => e.shortcode),
  ).toEqual(['Blob']);
  const images = Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`em${i}`, { url: `mxc://hs.test/${i}` }]));
  client.store.storeAccountDataEvents([userPack({ images })]);
  store().loadUserEmojis();
  expect(store().searchCustomEmoji(PLAIN, 'em')).toHaveLength(8);
});

test('removed user pack data clears the user pack; content that is not an object leaves it', () => {
  client.store.storeAccountDataEvents([new MatrixEvent({ type: 'im.ponies.user_emotes', content: 'bad' as never })]);
  store().loadUserEmojis();
  expect(store().userPack?.emojis).toHaveLength(2);
  client.store.storeAccountDataEvents([userPack({})]);
  store().loadUserEmojis();
  expect(store().userPack).toBeNull();
});

test('reloading unchanged packs keeps the store as it is', () => {
  const before = store().roomPacks;
  store().loadRoomEmojisFor([ROOM, PLAIN]);
  store().loadUserEmojis();
  expect(store().roomPacks).toBe(before);
});

test("a channel of joined spaces offers, after its own packs, the spaces' packs, then the user's; a space not joined or an unlinked child lends none", async () => {
  const SPACE = '!space:hs.test';
  const OTHER = '!other-space:hs.test';
  const INVITED = '!invited-space:hs.test';
  const child = (id: string, via: unknown = ['hs.test']): EventFixture => ({ type: 'm.space.child', stateKey: id, content: { via } });
  const member = (membership: string): EventFixture => ({ type: 'm.room.member', stateKey: '@me:hs.test', content: { membership } });
  await addRoom(client, {
    roomId: SPACE,
    state: [
      create('m.space'),
      member('join'),
      child(ROOM),
      child(PLAIN),
      pack('', { party: { url: 'mxc://hs.test/space-party' }, guild: { url: 'mxc://hs.test/guild' } }),
    ],
  });
  await addRoom(client, {
    roomId: OTHER,
    state: [create('m.space'), member('join'), child(PLAIN, []), pack('', { unlinked: { url: 'mxc://hs.test/unlinked' } })],
  });
  await addRoom(client, {
    roomId: INVITED,
    state: [create('m.space'), member('invite'), child(PLAIN), pack('', { invited: { url: 'mxc://hs.test/invited' } })],
  });
  store().loadRoomEmojisFor([SPACE, OTHER, INVITED]);

  // The room's own pack wins over the space's; the space's over the user's.
  expect(store().resolveShortcode(ROOM, 'party')).toBe('mxc://hs.test/first-party');
  expect(store().resolveShortcode(ROOM, 'guild')).toBe('mxc://hs.test/guild');
  expect(store().resolveShortcode(PLAIN, 'party')).toBe('mxc://hs.test/space-party');
  expect(store().resolveShortcode(PLAIN, 'cat')).toBe('mxc://hs.test/cat');
  expect(
    store()
      .searchCustomEmoji(PLAIN, 'g')
      .map((e) => e.shortcode),
  ).toEqual(['guild']);
  for (const code of ['unlinked', 'invited']) expect(store().resolveShortcode(PLAIN, code)).toBeNull();
  // The space's own tab still sees only its own pack.
  expect([...store().roomPacks[SPACE].keys()]).toEqual(['']);

  // Nothing changed: the same objects.
  const before = store().usablePacks;
  store().loadRoomEmojisFor([SPACE, PLAIN]);
  expect(store().usablePacks).toBe(before);

  // Told that no link changed, a pass that changes no pack keeps the usable
  // packs without walking the spaces; a changed space pack still reaches its children.
  const walk = vi.spyOn(client, 'getRooms');
  store().loadRoomEmojisFor([PLAIN], false);
  expect(walk).not.toHaveBeenCalled();
  expect(store().usablePacks).toBe(before);
  client.getRoom(SPACE)!.currentState.setStateEvents([makeEvent(SPACE, pack('', { newer: { url: 'mxc://hs.test/newer' } }))]);
  store().loadRoomEmojisFor([SPACE], false);
  expect(store().resolveShortcode(PLAIN, 'newer')).toBe('mxc://hs.test/newer');
  expect(store().resolveShortcode(PLAIN, 'guild')).toBeNull();
});
