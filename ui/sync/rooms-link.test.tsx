// @vitest-environment jsdom
import { beforeEach, expect, test } from 'vitest';
import { act, renderHook } from '@testing-library/react';
import { roomStoreLink } from './rooms-link';
import { useRoomStore } from './room-store';
import { roomSummary } from '../../testing/fixtures/summary';

const summary = roomSummary;

beforeEach(() => useRoomStore.getState().resetState());

test('space tiles: joined, not hidden, in list order; stable while the store is unchanged', () => {
  useRoomStore.getState().setRooms(
    new Map([
      ['!b', summary('!b', { isSpace: true, name: 'Beta', avatarUrl: 'http://hs/thumb', mxcAvatarUrl: 'mxc://hs/b' })],
      ['!room', summary('!room', {})],
      ['!invited', summary('!invited', { isSpace: true, membership: 'invite' })],
      ['!a', summary('!a', { isSpace: true, name: 'Alpha' })],
    ]),
  );
  const { result, rerender } = renderHook(() => roomStoreLink.useSpaceTiles());
  expect(result.current).toEqual([
    { id: '!b', name: 'Beta', avatarUrl: 'http://hs/thumb', mxcAvatarUrl: 'mxc://hs/b' },
    { id: '!a', name: 'Alpha', avatarUrl: null, mxcAvatarUrl: null },
  ]);
  const first = result.current;
  rerender();
  expect(result.current).toBe(first);
  act(() => useRoomStore.getState().toggleHideSpace('!b'));
  expect(result.current.map((t) => t.id)).toEqual(['!a']);
});

test('selections and names follow the store', () => {
  useRoomStore.getState().setRooms(new Map([['!r', summary('!r', { name: 'General' })]]));
  const { result } = renderHook(() => [roomStoreLink.useSelectedRoomId(), roomStoreLink.useRoomName('!r'), roomStoreLink.useRoomName(null)]);
  expect(result.current).toEqual([null, 'General', undefined]);
  act(() => roomStoreLink.selectRoom('!r'));
  expect(result.current[0]).toBe('!r');
});
