import { expect, test } from 'vitest';
import { globalSearchRow, pinnedBody, pinnedIds, searchRow, type GlobalRowLookups } from './search-rows';

const lookups: GlobalRowLookups = {
  user: (id) => (id === '@known:hs' ? { name: 'Known', mxcAvatar: 'mxc://hs/a' } : id === '@blank:hs' ? { name: '', mxcAvatar: null } : null),
  thumbnail: (mxc) => (mxc ? `thumb:${mxc}` : null),
  roomName: (id) => (id === '!known:hs' ? 'General' : null),
};

const good = { event_id: '$e', sender: '@known:hs', room_id: '!known:hs', origin_server_ts: 1234, content: { body: 'hello' } };

test.each([
  [
    'a complete event',
    good,
    {
      eventId: '$e',
      senderId: '@known:hs',
      senderName: 'Known',
      senderAvatar: 'thumb:mxc://hs/a',
      senderMxcAvatar: 'mxc://hs/a',
      body: 'hello',
      timestamp: 1234,
      roomId: '!known:hs',
      roomName: 'General',
    },
  ],
  [
    'no event at all',
    undefined,
    {
      eventId: '',
      senderId: '',
      senderName: 'Unknown',
      senderAvatar: null,
      senderMxcAvatar: null,
      body: '',
      timestamp: 0,
      roomId: '',
      roomName: 'Unknown',
    },
  ],
  [
    'a body that is an object, a textual time',
    { ...good, content: { body: { html: '<b>x</b>' } }, origin_server_ts: '1234' },
    { body: '', timestamp: 0 },
  ],
  ['a missing time', { ...good, origin_server_ts: undefined }, { timestamp: 0 }],
  [
    'an unknown user and room',
    { ...good, sender: '@who:hs', room_id: '!other:hs' },
    { senderName: '@who:hs', senderAvatar: null, roomName: '!other:hs' },
  ],
  ['a known user with an empty name', { ...good, sender: '@blank:hs' }, { senderName: '@blank:hs', senderAvatar: null }],
  [
    'ids of the wrong type',
    { ...good, event_id: 5, sender: ['@known:hs'], room_id: {} },
    { eventId: '', senderId: '', senderName: 'Unknown', roomId: '', roomName: 'Unknown' },
  ],
  ['HTML in the body stays text', { ...good, content: { body: '<img src=x onerror=alert(1)>' } }, { body: '<img src=x onerror=alert(1)>' }],
])('search row of %s', (_name, raw, want) => {
  expect(globalSearchRow(raw, lookups)).toMatchObject(want);
});

test('a room search row carries no room', () => {
  expect(searchRow(good, lookups)).not.toHaveProperty('roomId');
});

test.each([
  ['a list', { pinned: ['$a', '$b'] }, ['$a', '$b']],
  ['no content', undefined, []],
  ['pinned not a list', { pinned: '$a' }, []],
  ['non-string ids and duplicates', { pinned: ['$a', 7, null, '$b', '$a', { id: '$c' }, ''] }, ['$a', '$b']],
])('pinned ids of %s', (_name, content, want) => {
  expect(pinnedIds(content)).toEqual(want);
});

test('ten thousand pins are read without trouble', () => {
  const pinned = Array.from({ length: 10_000 }, (_, i) => `$e${i % 5000}`);
  expect(pinnedIds({ pinned })).toHaveLength(5000);
});

test.each([
  [{ body: 'hi' }, 'hi'],
  [{}, '(no text)'],
  [{ body: 42 }, '(no text)'],
  [undefined, '(no text)'],
])('pinned body of %j', (content, want) => {
  expect(pinnedBody(content)).toBe(want);
});
