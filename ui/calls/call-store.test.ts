import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { initialCallState, useCallStore, getPendingJoin, setPendingJoin } from './call-store';
import * as membership from './membership';
import type { CallParticipant } from './types';

const person = (userId: string): CallParticipant => ({
  userId,
  displayName: userId,
  avatarUrl: null,
  mxcAvatarUrl: null,
  isSpeaking: false,
  isAudioMuted: false,
  isVideoMuted: true,
  feedId: null,
});

const store = () => useCallStore.getState();

beforeEach(() => {
  useCallStore.setState({ ...initialCallState, participantsByRoom: new Map() });
});
afterEach(() => vi.restoreAllMocks());

describe('screen-share audio', () => {
  test.each([
    ['volume above the range', 150, 100],
    ['volume below the range', -5, 0],
    ['volume inside', 42, 42],
  ])('%s', (_name, given, stored) => {
    store().setScreenshareAudioVolume('f', given);
    expect(store().screenshareAudioPrefs.f).toEqual({ muted: false, volume: stored });
  });

  test('mute keeps the volume; the first mute stores volume 100', () => {
    store().setScreenshareAudioMuted('a', true);
    expect(store().screenshareAudioPrefs.a).toEqual({ muted: true, volume: 100 });
    store().setScreenshareAudioVolume('a', 30);
    store().setScreenshareAudioMuted('a', false);
    expect(store().screenshareAudioPrefs.a).toEqual({ muted: false, volume: 30 });
    store().setScreenshareAudioVolume('a', 60);
    expect(store().screenshareAudioPrefs.a).toEqual({ muted: false, volume: 60 });
  });

  test('each change replaces the map', () => {
    const before = store().screenshareAudioPrefs;
    store().setScreenshareAudioMuted('a', true);
    expect(store().screenshareAudioPrefs).not.toBe(before);
    expect(before).toEqual({});
  });
});

describe('occupancy per room', () => {
  test('a list is stored, an empty list removes the room', () => {
    store().setRoomParticipants('!a', [person('@x:hs')]);
    const kept = store().participantsByRoom;
    store().setRoomParticipants('!b', [person('@y:hs')]);
    expect(kept.has('!b')).toBe(false);
    store().setRoomParticipants('!a', []);
    expect([...store().participantsByRoom.keys()]).toEqual(['!b']);
  });
});

describe('_reset', () => {
  test('returns the call to its start, keeps the occupancy, stops the renewal and forgets the pending join', () => {
    const stop = vi.spyOn(membership, 'stopMembershipRenewal');
    store().setRoomParticipants('!a', [person('@x:hs')]);
    useCallStore.setState({
      activeCallRoomId: '!a',
      connectionState: 'connected',
      error: 'x',
      isDeafened: true,
      participants: new Map([['lk:a', person('@a:hs')]]),
    });
    setPendingJoin(new Promise(() => {}));
    store()._reset();
    const { participantsByRoom, ...rest } = store();
    expect(participantsByRoom.get('!a')).toHaveLength(1);
    expect(Object.fromEntries(Object.entries(rest).filter(([, v]) => typeof v !== 'function'))).toEqual({
      ...initialCallState,
      participants: new Map(),
    });
    expect(getPendingJoin()).toBeNull();
    expect(stop).toHaveBeenCalled();
  });

  test('clearError and the plain setters replace one field', () => {
    useCallStore.setState({ error: 'boom' });
    store().clearError();
    store().setActiveSpeaker('@a:hs:D');
    store().setConnectionState('connecting');
    expect(store()).toMatchObject({ error: null, activeSpeakerId: '@a:hs:D', connectionState: 'connecting' });
  });
});
