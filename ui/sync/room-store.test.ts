import { beforeEach, expect, test } from 'vitest';
import { useRoomStore } from './room-store';
import { roomSummary } from '../../testing/fixtures/summary';

const summary = roomSummary;

beforeEach(() => useRoomStore.getState().resetState());

test('updateRoom replaces the map and the entry; an unknown id changes nothing and notifies nobody', () => {
  const s = useRoomStore.getState();
  s.setRooms(new Map([['!a', summary('!a')]]));
  const before = useRoomStore.getState().rooms;
  let calls = 0;
  const off = useRoomStore.subscribe(() => calls++);
  s.updateRoom('!missing', { name: 'x' });
  expect(calls).toBe(0);
  s.updateRoom('!a', { name: 'Renamed' });
  off();
  const after = useRoomStore.getState().rooms;
  expect(after).not.toBe(before);
  expect(before.get('!a')!.name).toBe('!a');
  expect(after.get('!a')!.name).toBe('Renamed');
  expect(calls).toBe(1);
});

test('removeRoom of the selected space clears only the space selection and its role colours', () => {
  const s = useRoomStore.getState();
  s.setRooms(
    new Map([
      ['!space', summary('!space', { isSpace: true })],
      ['!chan', summary('!chan')],
    ]),
  );
  s.selectSpace('!space');
  s.selectRoom('!chan');
  s.setRoleColor('!space', 'Admin', '#f00');
  s.removeRoom('!space');
  const after = useRoomStore.getState();
  expect(after.selectedSpaceId).toBeNull();
  expect(after.selectedRoomId).toBe('!chan');
  expect(after.rooms.has('!space')).toBe(false);
  expect(after.getRoleColors('!space')).toBeNull();
});

test('selections, hidden spaces and role colours', () => {
  const s = useRoomStore.getState();
  s.selectRoom('!r');
  s.selectSpace('!s');
  expect(useRoomStore.getState()).toMatchObject({ selectedSpaceId: '!s', selectedRoomId: null });
  s.toggleHideSpace('!a');
  s.toggleHideSpace('!b');
  s.toggleHideSpace('!a');
  expect(useRoomStore.getState().hiddenSpaceIds).toEqual(['!b']);
  s.removeRoleColor('!none', 'Admin');
  s.setRoleColor('!s', 'Admin', '#111');
  s.setRoleColor('!s', 'Owner', '#222');
  s.removeRoleColor('!s', 'Admin');
  expect(s.getRoleColors('!s')).toEqual({ Owner: '#222' });
  s.resetState();
  expect(useRoomStore.getState().rooms.size).toBe(0);
  expect(useRoomStore.getState()).toMatchObject({ hiddenSpaceIds: [], syncState: 'STOPPED', roleColors: {}, selectedSpaceId: null });
});

test('setSyncState notifies only on a change of state', () => {
  let calls = 0;
  const off = useRoomStore.subscribe(() => calls++);
  for (const state of ['PREPARED', 'PREPARED', 'ERROR', 'ERROR', 'PREPARED'] as const) useRoomStore.getState().setSyncState(state);
  off();
  expect([calls, useRoomStore.getState().syncState]).toEqual([3, 'PREPARED']);
});
