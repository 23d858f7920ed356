// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { useRoomStore } from '@/sync';
import { initialCallState, useCallStore, bindCallEngine, type CallEngine } from '../call-store';
import type { CallParticipant } from '../types';
import { VoiceConnectionBar } from './voice-connection-bar';
import { VoiceChannelView } from './voice-channel-view';

const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient.current,
}));

const ROOM = '!v:hs';
const ME = '@me:hs';
let engine: { [K in keyof CallEngine]: ReturnType<typeof vi.fn> };

const tile = (userId: string, n: number): CallParticipant => ({
  userId,
  displayName: `${userId.slice(1, 4)}`,
  avatarUrl: null,
  mxcAvatarUrl: null,
  isSpeaking: false,
  isAudioMuted: false,
  isVideoMuted: true,
  feedId: `lk:${userId}:D${n}`,
});

beforeAll(() => {
  initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false });
});
beforeEach(() => {
  sessionClient.current = { getUserId: () => ME };
  engine = {
    joinCall: vi.fn(async () => {}),
    leaveCall: vi.fn(async () => {}),
    toggleMic: vi.fn(async () => {}),
    toggleVideo: vi.fn(),
    toggleScreenShare: vi.fn(),
    toggleDeafen: vi.fn(),
  };
  bindCallEngine(engine as unknown as CallEngine);
  useCallStore.setState({ ...initialCallState, participantsByRoom: new Map() });
  useRoomStore.getState().resetState();
});
afterEach(async () => {
  cleanup();
  vi.unstubAllGlobals();
  await i18n.changeLanguage('en');
});

describe('connection bar', () => {
  test('hidden without a call; connecting, then connected; the actions', () => {
    const { container } = render(<VoiceConnectionBar />);
    expect(container.innerHTML).toBe('');
    act(() => useCallStore.setState({ activeCallRoomId: ROOM, connectionState: 'connecting' }));
    expect(container.textContent).toContain('Connecting to voice...');
    act(() => useCallStore.setState({ connectionState: 'connected', isMicMuted: true }));
    expect(container.textContent).toContain('Voice Connected');
    fireEvent.click(container.querySelector('[title="Unmute"]')!);
    fireEvent.click(container.querySelector('[title="Deafen"]')!);
    fireEvent.click(container.querySelector('[title="Disconnect"]')!);
    fireEvent.click(container.querySelector('[title="Open Voice Channel"]')!);
    expect([engine.toggleMic, engine.toggleDeafen, engine.leaveCall].map((f) => f.mock.calls.length)).toEqual([1, 1, 1]);
    expect(useRoomStore.getState().selectedRoomId).toBe(ROOM);
  });

  test.each(['en', 'de'])('a room unknown to the room list is "# Voice Channel" (%s)', async (lng) => {
    await i18n.changeLanguage(lng);
    useCallStore.setState({ activeCallRoomId: ROOM, connectionState: 'connected' });
    const { container } = render(<VoiceConnectionBar />);
    expect(container.querySelector('[data-voice-bar-room]')!.textContent).toBe('# Voice Channel');
  });
});

describe('voice channel view', () => {
  const body = (c: HTMLElement) => c.querySelector('[data-call-body]')!.getAttribute('data-call-body');

  test('a failure in another room does not show here; one in this room shows as one paragraph', () => {
    useCallStore.setState({ activeCallRoomId: '!other', error: 'boom' });
    const { container } = render(<VoiceChannelView roomId={ROOM} />);
    expect(body(container)).toBe('idle');
    act(() => useCallStore.setState({ activeCallRoomId: ROOM, error: 'LiveKit connection failed.\nSFU: https://a\nServer: wss://b' }));
    expect(body(container)).toBe('failed');
    expect(container.querySelector('[data-call-error]')!.textContent).toBe('LiveKit connection failed. SFU: https://a Server: wss://b');
    fireEvent.click([...container.querySelectorAll('button')].find((b) => b.textContent === 'Try Again')!);
    expect(engine.joinCall).toHaveBeenCalledWith(ROOM);
    expect(useCallStore.getState().error).toBeNull();
  });

  test('a connected call with the no-microphone warning shows the grid with the warning above it', () => {
    useCallStore.setState({
      activeCallRoomId: ROOM,
      connectionState: 'connected',
      error: en.errors.noMicDetected,
      participants: new Map([[`lk:${ME}:D`, tile(ME, 0)]]),
    });
    const { container } = render(<VoiceChannelView roomId={ROOM} />);
    expect(body(container)).toBe('connected');
    expect(container.querySelector('[data-call-notice]')!.textContent).toContain(en.errors.noMicDetected);
    expect(container.textContent).toContain('(You)');
    fireEvent.click([...container.querySelectorAll('button')].find((b) => b.textContent === 'Dismiss')!);
    expect(container.querySelector('[data-call-notice]')).toBeNull();
  });

  test.each([
    [1, 1],
    [4, 2],
    [5, 3],
    [10, 4],
  ])('%i entries give %i columns', (n, cols) => {
    const entries = Array.from({ length: n }, (_, i) => tile(i === 0 ? ME : `@u${i}:hs`, i));
    useCallStore.setState({ activeCallRoomId: ROOM, connectionState: 'connected', participants: new Map(entries.map((p) => [p.feedId!, p])) });
    const { container } = render(<VoiceChannelView roomId={ROOM} />);
    expect(container.querySelectorAll('[data-tile]')).toHaveLength(n);
    expect(container.querySelector('[data-grid-cols]')!.getAttribute('data-grid-cols')).toBe(String(cols));
  });

  test('a second device of the own user is no tile; the first is the local one', () => {
    const entries = [tile(ME, 1), tile('@ann:hs', 2), tile(ME, 3)];
    useCallStore.setState({ activeCallRoomId: ROOM, connectionState: 'connected', participants: new Map(entries.map((p) => [p.feedId!, p])) });
    const { container } = render(<VoiceChannelView roomId={ROOM} />);
    expect([...container.querySelectorAll('[data-tile]')].map((e) => e.getAttribute('data-tile'))).toEqual([ME, '@ann:hs']);
    expect(container.textContent?.match(/\(You\)/g)).toHaveLength(1);
  });

  test('idle: the occupancy count and the join button', () => {
    vi.stubGlobal('RTCPeerConnection', class {});
    vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: () => Promise.reject(new Error('unused')) } });
    useCallStore.getState().setRoomParticipants(ROOM, [{ ...tile('@ann:hs', 1), feedId: null }]);
    const { container } = render(<VoiceChannelView roomId={ROOM} />);
    expect(container.querySelector('[data-occupancy-count]')!.textContent).toBe('1 person');
    fireEvent.click([...container.querySelectorAll('button')].find((b) => b.textContent === 'Join Voice Channel')!);
    expect(engine.joinCall).toHaveBeenCalledWith(ROOM);
    expect(container.querySelector('[data-call-unsupported]')).toBeNull();
  });

  test.each([
    ['no WebRTC', () => vi.stubGlobal('RTCPeerConnection', undefined)],
    [
      'no media devices',
      () => {
        vi.stubGlobal('RTCPeerConnection', class {});
        vi.stubGlobal('navigator', {});
      },
    ],
  ])('idle with %s: the occupancy and the reason, no join that cannot work', (_name, stub) => {
    stub();
    useCallStore.getState().setRoomParticipants(ROOM, [{ ...tile('@ann:hs', 1), feedId: null }]);
    const { container } = render(<VoiceChannelView roomId={ROOM} />);
    expect(container.querySelector('[data-occupancy-count]')!.textContent).toBe('1 person');
    expect(container.querySelector('[data-occupant="@ann:hs"]')).not.toBeNull();
    expect(container.querySelector('[data-call-unsupported]')!.textContent).toBe(en.errors.webrtcNotSupported);
    expect([...container.querySelectorAll('button')].map((b) => b.textContent)).not.toContain('Join Voice Channel');
    expect(engine.joinCall).not.toHaveBeenCalled();
  });
});
