// @vitest-environment jsdom
import { afterEach, expect, test } from 'vitest';
import { act, cleanup, render } from '@testing-library/react';
import { registeredSignOutStep, SIGN_OUT_CALLS } from '@/session';
import { providedPanel } from '@/shell/slots/panels';
import { ChannelItem } from '@/navigation';
import { voiceChannelView } from '@/conversation';
import { initialCallState, useCallStore } from './call-store';
import type { CallParticipant } from './types';
import './register';

afterEach(cleanup);

const person = (userId: string, feedId: string | null = null): CallParticipant => ({
  userId,
  displayName: userId.slice(1, 4),
  avatarUrl: null,
  mxcAvatarUrl: null,
  isSpeaking: false,
  isAudioMuted: feedId !== null,
  isVideoMuted: true,
  feedId,
});

test('sign-out: the call is ended before the renewal stops; the store reset keeps the occupancy', () => {
  const calls = SIGN_OUT_CALLS.filter((n) => ['disconnectCall', 'stopMembershipRenewal', 'forgetCallFocus'].includes(n));
  expect(calls).toEqual(['disconnectCall', 'stopMembershipRenewal', 'forgetCallFocus']);
  for (const name of calls) expect(registeredSignOutStep(name)).toBeTypeOf('function');
  useCallStore.getState().setRoomParticipants('!v', [person('@ann:hs')]);
  useCallStore.setState({ activeCallRoomId: '!v', connectionState: 'connecting' });
  registeredSignOutStep('CallStore')!();
  expect(useCallStore.getState()).toMatchObject({ activeCallRoomId: null, connectionState: 'disconnected' });
  expect(useCallStore.getState().participantsByRoom.get('!v')).toHaveLength(1);
});

test('the channel row lists the occupancy, and the live roster while connected there', () => {
  useCallStore.setState({ ...initialCallState, participantsByRoom: new Map([['!v', [person('@ann:hs')]]]) });
  const { container } = render(<ChannelItem roomId="!v" name="lounge" channelType="voice" unreadCount={0} isSelected={false} onClick={() => {}} />);
  const listed = () => [...container.querySelectorAll('[data-participant]')].map((e) => e.getAttribute('data-participant'));
  expect(listed()).toEqual(['@ann:hs']);
  act(() =>
    useCallStore.setState({
      activeCallRoomId: '!v',
      connectionState: 'connected',
      participants: new Map([['lk:@me:hs:D', person('@me:hs', 'lk:@me:hs:D')]]),
    }),
  );
  expect(listed()).toEqual(['@me:hs']);
  expect(container.textContent).toContain('LIVE');
});

test.each([
  ['a voice channel, connected in it', 'voice', '!v', 'connected', true],
  ['a voice channel, still connecting in it', 'voice', '!v', 'connecting', false],
  ['a voice channel, connected in another room', 'voice', '!w', 'connected', false],
  ['a text channel in the room of the call', 'text', '!v', 'connected', false],
] as const)('LIVE on %s', (_name, channelType, callRoomId, connectionState, live) => {
  useCallStore.setState({ ...initialCallState, activeCallRoomId: callRoomId, connectionState });
  const { container } = render(
    <ChannelItem roomId="!v" name="lounge" channelType={channelType} unreadCount={0} isSelected={false} onClick={() => {}} />,
  );
  expect(container.textContent?.includes('LIVE')).toBe(live);
  // The roster of the call changing leaves the row's answer as it was.
  act(() => useCallStore.setState({ participants: new Map([['lk:@me:hs:D', person('@me:hs', 'lk:@me:hs:D')]]) }));
  expect(container.textContent?.includes('LIVE')).toBe(live);
  act(() => useCallStore.setState({ activeCallRoomId: null, connectionState: 'disconnected' }));
  expect(container.textContent).not.toContain('LIVE');
});

test('the voice pane and the connection bar are provided', () => {
  expect(voiceChannelView()).not.toBeNull();
  expect(providedPanel('VoiceConnectionBar')).not.toBeNull();
});
