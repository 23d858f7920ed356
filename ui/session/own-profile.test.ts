// @vitest-environment jsdom
// The own profile followed for the session: fetched at the start, again at
// every sign that it changed and on a slow timer; kept for its user id only.
import { afterEach, beforeEach, expect, test, vi, type Mock } from 'vitest';
import { renderHook } from '@testing-library/react';
import { RoomMember, RoomStateEvent, User, UserEvent, type MatrixClient } from 'matrix-js-sdk';
import { makeClient, ME } from '../../testing/fixtures/rooms';
import { followOwnProfile, forgetOwnProfile, OWN_PROFILE_REFRESH_MS, useFollowedProfile, useOwnProfileStore } from './own-profile';

let client: MatrixClient;
type Profile = { displayname?: string; avatar_url?: string };
let server: Profile;
let getProfileInfo: Mock<(userId: string) => Promise<Profile>>;
let stop: (() => void) | null = null;

beforeEach(() => {
  client = makeClient();
  server = { displayname: 'Ann', avatar_url: 'mxc://hs.test/ann' };
  getProfileInfo = vi.fn(async (userId: string) => (userId === ME ? { ...server } : {}));
  client.getProfileInfo = getProfileInfo as never;
});
afterEach(() => {
  stop?.();
  stop = null;
  forgetOwnProfile();
  vi.useRealTimers();
});

const profile = () => useOwnProfileStore.getState().profile;
const settle = () => vi.waitFor(() => expect(getProfileInfo.mock.results.every((r) => r.type === 'return')).toBe(true));
async function follow() {
  stop = followOwnProfile(client).stop;
  await vi.waitFor(() => expect(profile()).not.toBeNull());
}

test("the profile is fetched at the start, for the client's own user", async () => {
  await follow();
  expect(getProfileInfo).toHaveBeenCalledWith(ME);
  expect(profile()).toEqual({ userId: ME, displayName: 'Ann', avatarMxc: 'mxc://hs.test/ann' });
});

test.each([
  ['a display name event of the own user (presence, or a save here)', () => client.emit(UserEvent.DisplayName, undefined, new User(ME))],
  ['an avatar event of the own user', () => client.emit(UserEvent.AvatarUrl, undefined, new User(ME))],
  [
    'a member event of the own user in a room',
    () => client.emit(RoomStateEvent.Members, undefined as never, undefined as never, new RoomMember('!r:hs.test', ME)),
  ],
])('%s has the profile fetched again', async (_name, sign) => {
  await follow();
  server = { displayname: 'Bea' };
  sign();
  await vi.waitFor(() => expect(profile()).toEqual({ userId: ME, displayName: 'Bea', avatarMxc: null }));
});

test("another user's events fetch nothing", async () => {
  await follow();
  client.emit(UserEvent.DisplayName, undefined, new User('@bob:hs.test'));
  client.emit(RoomStateEvent.Members, undefined as never, undefined as never, new RoomMember('!r:hs.test', '@bob:hs.test'));
  await settle();
  expect(getProfileInfo).toHaveBeenCalledTimes(1);
});

test('without any sign (no room), the timer fetches it again', async () => {
  vi.useFakeTimers();
  stop = followOwnProfile(client).stop;
  await vi.advanceTimersByTimeAsync(0);
  expect(profile()?.displayName).toBe('Ann');
  server = { displayname: 'Bea' };
  await vi.advanceTimersByTimeAsync(OWN_PROFILE_REFRESH_MS - 1);
  expect(profile()?.displayName).toBe('Ann');
  await vi.advanceTimersByTimeAsync(1);
  expect(profile()?.displayName).toBe('Bea');
});

test('signs that come in while a fetch runs are answered by one more fetch', async () => {
  let answer!: () => void;
  getProfileInfo.mockImplementationOnce(
    () =>
      new Promise((resolve) => {
        answer = () => resolve({ displayname: 'Ann' });
      }),
  );
  stop = followOwnProfile(client).stop;
  for (let i = 0; i < 50; i++) client.emit(RoomStateEvent.Members, undefined as never, undefined as never, new RoomMember(`!r${i}:hs.test`, ME));
  server = { displayname: 'Bea' };
  answer();
  await vi.waitFor(() => expect(profile()?.displayName).toBe('Bea'));
  await settle();
  expect(getProfileInfo).toHaveBeenCalledTimes(2);
});

test('a failed fetch keeps what was known', async () => {
  await follow();
  getProfileInfo.mockRejectedValueOnce(new Error('offline'));
  client.emit(UserEvent.DisplayName, undefined, new User(ME));
  await settle();
  expect(profile()?.displayName).toBe('Ann');
});

test('once stopped, a late answer is dropped and nothing is fetched again', async () => {
  vi.useFakeTimers();
  let answer!: () => void;
  getProfileInfo.mockImplementationOnce(
    () =>
      new Promise((resolve) => {
        answer = () => resolve({ displayname: 'Ann' });
      }),
  );
  const following = followOwnProfile(client);
  following.stop();
  answer();
  await vi.advanceTimersByTimeAsync(OWN_PROFILE_REFRESH_MS * 3);
  client.emit(UserEvent.DisplayName, undefined, new User(ME));
  expect(profile()).toBeNull();
  expect(getProfileInfo).toHaveBeenCalledTimes(1);
});

test('the profile is given for the user it was fetched for only', async () => {
  await follow();
  expect(renderHook(() => useFollowedProfile(ME)).result.current?.displayName).toBe('Ann');
  expect(renderHook(() => useFollowedProfile('@bob:hs.test')).result.current).toBeNull();
  expect(renderHook(() => useFollowedProfile(null)).result.current).toBeNull();
});
