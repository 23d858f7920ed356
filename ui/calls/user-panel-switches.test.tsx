// @vitest-environment jsdom
// The user panel's microphone, deafen and disconnect buttons work CallStore.
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { UserPanel } from '@/navigation';
import { bindCallEngine, initialCallState, useCallStore, type CallEngine } from './call-store';
import * as engine from './engine';
import './register';

const realEngine: CallEngine = {
  joinCall: engine.joinCall,
  leaveCall: engine.leaveCall,
  toggleMic: engine.toggleMic,
  toggleVideo: engine.toggleVideo,
  toggleScreenShare: engine.toggleScreenShare,
  toggleDeafen: engine.toggleDeafen,
};

beforeAll(() => {
  initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false });
});
beforeEach(() => {
  useCallStore.setState({ ...initialCallState, participantsByRoom: new Map() });
});
afterEach(() => {
  cleanup();
  bindCallEngine(realEngine);
});

const mic = () => document.querySelector<HTMLButtonElement>('[data-mic]')!;
const deafen = () => document.querySelector<HTMLButtonElement>('[data-deafen]')!;

test('outside a call the microphone button does nothing and deafen only flips', async () => {
  render(<UserPanel />);
  fireEvent.click(mic());
  await new Promise((r) => setTimeout(r, 10));
  expect(useCallStore.getState().isMicMuted).toBe(false);
  expect(mic().title).toBe('Mute');

  fireEvent.click(deafen());
  expect(useCallStore.getState()).toMatchObject({ isDeafened: true, isMicMuted: false });
  expect(deafen().title).toBe('Undeafen');
  fireEvent.click(deafen());
  expect(useCallStore.getState().isDeafened).toBe(false);
  expect(deafen().title).toBe('Deafen');
});

test('in a call the buttons reach the engine and show its answer; disconnect leaves', async () => {
  const calls: string[] = [];
  bindCallEngine({
    ...realEngine,
    toggleMic: async () => {
      calls.push('mic');
      useCallStore.setState({ isMicMuted: !useCallStore.getState().isMicMuted });
    },
    toggleDeafen: () => {
      calls.push('deafen');
      useCallStore.setState({ isDeafened: true, isMicMuted: true });
    },
    leaveCall: async () => {
      calls.push('leave');
    },
  });
  useCallStore.setState({ activeCallRoomId: '!voice:hs.test', connectionState: 'connected' });
  render(<UserPanel />);

  fireEvent.click(mic());
  await vi.waitFor(() => expect(mic().title).toBe('Unmute'));
  fireEvent.click(deafen());
  await vi.waitFor(() => expect(deafen().title).toBe('Undeafen'));
  expect(mic().title).toBe('Unmute');
  fireEvent.click(screen.getByTitle('Disconnect'));
  expect(calls).toEqual(['mic', 'deafen', 'leave']);
});
