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

test('the voice pane and the connection bar are provided', () => {
  expect(voiceChannelView()).not.toBeNull();
  expect(providedPanel('VoiceConnectionBar')).not.toBeNull();
});
