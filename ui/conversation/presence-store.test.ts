import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { usePresenceStore } from './presence-store';
import { useMemberStore } from './member-store';
import { useTypingStore } from './typing-store';
import { makeClient } from '../../testing/fixtures/rooms';
import type { PresenceInfo } from './types';
const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
vi.mock('@/session/matrix-client', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session/matrix-client')>()),
  getClient: () => sessionClient.current,
}));
const setSessionClient = (client: unknown): void => {
  sessionClient.current = client;
};

const entry = (userId: string): PresenceInfo => ({ userId, presence: 'online', lastActiveAgo: 5, statusMsg: null });

beforeEach(() => {
  usePresenceStore.getState().resetState();
  useMemberStore.getState().resetState();
  useTypingStore.getState().resetState();
});
afterEach(() => setSessionClient(null));

test('the 501st user written drops the one written longest ago; rewriting a user moves it last', () => {
  const s = usePresenceStore.getState();
  for (let i = 0; i < 500; i++) s.setPresence(`@u${i}:hs`, entry(`@u${i}:hs`));
  s.setPresence('@u0:hs', entry('@u0:hs'));
  expect(usePresenceStore.getState().presenceByUser.size).toBe(500);
  s.setPresence('@new:hs', entry('@new:hs'));
  const users = [...usePresenceStore.getState().presenceByUser.keys()];
  expect(users).toHaveLength(500);
  expect(users).not.toContain('@u1:hs');
  expect(users.slice(-2)).toEqual(['@u0:hs', '@new:hs']);
});

test.each([
  ['a status message', 'lunch', { presence: 'unavailable', status_msg: 'lunch' }, 'lunch'],
  ['an empty status message', '', { presence: 'unavailable' }, ''],
  ['no status message', undefined, { presence: 'unavailable' }, null],
])('setOwnPresence with %s writes the entry and tells the homeserver', async (_name, msg, body, stored) => {
  const client = makeClient();
  const sent = vi.spyOn(client, 'setPresence').mockResolvedValue(undefined);
  setSessionClient(client);
  usePresenceStore.getState().setOwnPresence('@me:hs.test', 'unavailable', msg);
  expect(sent).toHaveBeenCalledWith(body);
  expect(usePresenceStore.getState().presenceByUser.get('@me:hs.test')).toEqual({
    userId: '@me:hs.test',
    presence: 'unavailable',
    lastActiveAgo: null,
    statusMsg: stored,
  });
});

test('a refused presence request keeps the local entry', async () => {
  const client = makeClient();
  vi.spyOn(client, 'setPresence').mockRejectedValue(new Error('nope'));
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  setSessionClient(client);
  usePresenceStore.getState().setOwnPresence('@me:hs.test', 'offline');
  await vi.waitFor(() => expect(logged).toHaveBeenCalled());
  expect(usePresenceStore.getState().presenceByUser.get('@me:hs.test')?.presence).toBe('offline');
  logged.mockRestore();
});

test('member power level: set for a known room, ignored without a list', () => {
  const m = useMemberStore.getState();
  m.updateMemberPowerLevel('!none', '@a', 50);
  expect(useMemberStore.getState().membersByRoom.has('!none')).toBe(false);
  m.setMembers('!r', [{ userId: '@a', displayName: 'A', avatarUrl: null, mxcAvatarUrl: null, membership: 'join', powerLevel: 0 }]);
  m.updateMemberPowerLevel('!r', '@a', 50);
  expect(useMemberStore.getState().membersByRoom.get('!r')![0].powerLevel).toBe(50);
});

test('typing: an empty list removes the room', () => {
  const t = useTypingStore.getState();
  t.setTyping('!r', ['Alice']);
  expect(useTypingStore.getState().typingByRoom.get('!r')).toEqual(['Alice']);
  t.setTyping('!r', []);
  expect(useTypingStore.getState().typingByRoom.has('!r')).toBe(false);
});
