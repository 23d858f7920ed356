// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { makeClient } from '../../../testing/fixtures/rooms';
import { useRoomStore } from '@/sync';
import { useSettingsStore } from '@/shell/stores/settings-store';
import type { RoomSummary } from '@/sync/types';
import { lastRebuildOf } from '../live-feed';
import { useMessageStore } from '../message-store';
import { ROOM, arrive, chatRoom, text, timelineEvent } from '../test-support/timeline';
import { ChatView } from './chat-view';
const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient.current,
}));
const setSessionClient = (client: unknown): void => {
  sessionClient.current = client;
};

const summary = (channelType: 'text' | 'voice'): RoomSummary => ({
  roomId: ROOM,
  name: 'chat',
  avatarUrl: null,
  mxcAvatarUrl: null,
  topic: 'about things',
  unreadCount: 0,
  isSpace: false,
  parentSpaceId: null,
  lastMessageTs: 0,
  lastMessageKind: 'none',
  lastMessageBody: '',
  channelType,
  membership: 'join',
  isDm: false,
  inviteSender: null,
  inviteSenderName: null,
  minPowerLevelToView: 0,
  myPowerLevel: 0,
});

let client: MatrixClient;
beforeEach(async () => {
  client = makeClient();
  const room = await chatRoom(client);
  await arrive(client, room, [timelineEvent(text('hello'))]);
  setSessionClient(client);
  useRoomStore.getState().resetState();
  useMessageStore.getState().resetState();
  useSettingsStore.setState({ sendReadReceipts: false });
  // jsdom has neither of these; the timeline does without them.
  globalThis.requestAnimationFrame ??= (f: FrameRequestCallback) => setTimeout(() => f(0), 0) as unknown as number;
  Element.prototype.scrollIntoView ??= () => {};
});
afterEach(() => {
  cleanup();
  setSessionClient(null);
});

const select = (roomId: string | null) => act(() => useRoomStore.getState().selectRoom(roomId));
const setType = (type: 'text' | 'voice') => act(() => useRoomStore.getState().setRooms(new Map([[ROOM, summary(type)]])));

test('nothing selected: the prompt, and no list is built', () => {
  const { container } = render(<ChatView />);
  expect(container.textContent).toContain('chat.selectChannelToStartChatting');
  expect(useMessageStore.getState().messagesByRoom.size).toBe(0);
});

test('a text room is built once when selected, not again when selected again; a voice room shows the voice view', () => {
  setType('text');
  const { container } = render(<ChatView />);
  const before = lastRebuildOf(ROOM);
  select(ROOM);
  const once = lastRebuildOf(ROOM);
  expect(once).toBeGreaterThan(before);
  expect(container.querySelector('[data-room-name]')?.textContent).toBe('chat');
  expect(container.querySelector(`[data-timeline="${ROOM}"] [data-event-id]`)?.textContent).toContain('hello');
  select(ROOM);
  expect(lastRebuildOf(ROOM)).toBe(once);

  setType('voice');
  expect(container.querySelector('[data-region="VoiceChannelView"]')).not.toBeNull();
  expect(container.querySelector('[data-timeline]')).toBeNull();
  expect(lastRebuildOf(ROOM)).toBe(once);
});

test('a selected room without a summary shows the text layout named "Unknown"', () => {
  const { container } = render(<ChatView />);
  select(ROOM);
  expect(container.querySelector('[data-room-name]')?.textContent).toBe('Unknown');
});

test('the thread panel shows with its own room only: another room opened (a new direct message) has none', () => {
  setType('text');
  select(ROOM);
  act(() => useMessageStore.getState().openThread(ROOM, '$root'));
  const { container } = render(<ChatView />);
  expect(container.querySelector('[data-region="ThreadPanel"]')).not.toBeNull();
  select('!new-dm:hs.test');
  expect(container.querySelector('[data-region="ThreadPanel"]')).toBeNull();
  select(ROOM);
  expect(container.querySelector('[data-region="ThreadPanel"]')).not.toBeNull();
});
