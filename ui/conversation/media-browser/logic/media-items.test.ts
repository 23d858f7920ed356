import { expect, test } from 'vitest';
import { chatMessage } from '../../test-support/messages';
import type { ChatMessage } from '../../types';
import { buildMediaItems, filterMedia, mediaCacheKey, mediaTypeForMsgtype, roomCount, sizeText, type MediaFilters } from './media-items';

const sources = { roomName: (id: string) => ({ '!a': 'Alpha', '!b': 'Beta room' })[id] ?? id, thumbnailUrl: (mxc: string) => `thumb:${mxc}` };
const media = (id: string, roomId: string, type: string, timestamp: number, extra: Partial<ChatMessage> = {}) =>
  chatMessage(id, { roomId, type, timestamp, url: `mxc://hs/${id}`, body: `${id}.bin`, ...extra });

test.each([
  [null, ''],
  [0, '0 B'],
  [1023, '1023 B'],
  [1024, '1.0 KB'],
  [1280, '1.3 KB'],
  [1048575, '1024.0 KB'],
  [1048576, '1.0 MB'],
  [1572864, '1.5 MB'],
])('size %j reads %j', (size, shown) => {
  expect(sizeText(size)).toBe(shown);
});

test.each([
  ['m.image', 'image'],
  ['m.video', 'video'],
  ['m.audio', 'audio'],
  ['m.file', 'file'],
  ['m.sticker', 'file'],
])('%s is listed as %s', (msgtype, kind) => {
  expect(mediaTypeForMsgtype(msgtype)).toBe(kind);
});

test('newest first, equal times in the order of rooms and lists; only content URIs of "m." types; bad fields count as absent', () => {
  const lists = new Map<string, ChatMessage[]>([
    [
      '!a',
      [
        media('a1', '!a', 'm.image', 10, { info: { size: '12', w: 'wide', h: -3, mimetype: 7 } }),
        media('a2', '!a', 'm.file', 30, { body: '' }),
        media('web', '!a', 'm.image', 40, { url: 'https://example.org/x.png' }),
        chatMessage('text', { roomId: '!a', timestamp: 50 }),
        media('odd', '!a', 'org.custom', 60),
      ],
    ],
    ['!b', [media('b1', '!b', 'm.sticker', 10, { info: { size: 2048, w: 64, h: 32, mimetype: 'image/png' } }), media('b2', '!b', 'm.audio', 20)]],
    ['!gone', [media('g1', '!gone', 'm.video', 10, { body: 'x'.repeat(50_000) })]],
  ]);
  const items = buildMediaItems(lists, sources);
  expect(items.map((i) => i.eventId)).toEqual(['a2', 'b2', 'a1', 'b1', 'g1']);
  const [a2, , a1, b1, g1] = items;
  expect(a2.name).toBe('Unnamed file');
  expect([a1.size, a1.width, a1.height, a1.mimetype]).toEqual([null, null, null, null]);
  expect(b1).toMatchObject({
    mediaType: 'file',
    size: 2048,
    width: 64,
    height: 32,
    mimetype: 'image/png',
    roomName: 'Beta room',
    httpUrl: 'thumb:mxc://hs/b1',
  });
  expect(g1.roomName).toBe('!gone');
  expect(g1.name).toHaveLength(50_000);
});

test('the memo key counts messages and names the filters', () => {
  const lists = new Map([
    ['!a', [1, 2, 3]],
    ['!b', [4]],
  ]);
  expect(mediaCacheKey(lists, { filterType: 'all', filterRoomId: null, searchQuery: '' })).toBe('4-all--');
  expect(mediaCacheKey(lists, { filterType: 'image', filterRoomId: '!b', searchQuery: 'cat ' })).toBe('4-image-!b-cat ');
});

const all = buildMediaItems(
  new Map([
    ['!a', [media('cat', '!a', 'm.image', 3, { body: 'my cat.png' }), media('song', '!a', 'm.audio', 2, { body: 'song.ogg', senderName: 'Bob' })]],
    ['!b', [media('doc', '!b', 'm.file', 1, { body: 'concat.pdf' })]],
  ]),
  sources,
);

test.each<[string, Partial<MediaFilters>, string[]]>([
  ['nothing', {}, ['cat', 'song', 'doc']],
  ['images', { filterType: 'image' }, ['cat']],
  ['files', { filterType: 'file' }, ['doc']],
  ['room !b', { filterRoomId: '!b' }, ['doc']],
  ['audio in !b', { filterType: 'audio', filterRoomId: '!b' }, []],
  ['"CAT" in names', { searchQuery: 'CAT' }, ['cat', 'doc']],
  ['"cat " with a trailing blank', { searchQuery: 'cat ' }, []],
  ['"my cat" with its blank inside', { searchQuery: 'my cat' }, ['cat']],
  ['a sender', { searchQuery: 'bob' }, ['song']],
  ['a room name', { searchQuery: 'beta' }, ['doc']],
  ['blanks only', { searchQuery: '   ' }, ['cat', 'song', 'doc']],
])('filtering by %s', (_name, filters, ids) => {
  const shown = filterMedia(all, { filterType: 'all', filterRoomId: null, searchQuery: '', ...filters });
  expect(shown.map((i) => i.eventId)).toEqual(ids);
  expect(roomCount(shown)).toBe(new Set(shown.map((i) => i.roomId)).size);
});
