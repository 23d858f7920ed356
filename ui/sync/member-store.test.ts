import { beforeEach, expect, test } from 'vitest';
import { useMemberStore } from './member-store';

beforeEach(() => useMemberStore.getState().resetState());

test('member power level: set for a known room, ignored without a list', () => {
  const m = useMemberStore.getState();
  m.updateMemberPowerLevel('!none', '@a', 50);
  expect(useMemberStore.getState().membersByRoom.has('!none')).toBe(false);
  m.setMembers('!r', [{ userId: '@a', displayName: 'A', avatarUrl: null, mxcAvatarUrl: null, membership: 'join', powerLevel: 0 }]);
  m.updateMemberPowerLevel('!r', '@a', 50);
  expect(useMemberStore.getState().membersByRoom.get('!r')![0].powerLevel).toBe(50);
});
