// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test } from 'vitest';
import { useChannelPrefsStore, useRoomStore } from '@/sync';
import { roomSummary } from '../../../testing/fixtures/summary';
import type { LastMessageKind } from '@/sync/types';
import { ChannelItem, DmItem } from './sidebar-items';

afterEach(cleanup);
beforeEach(() => {
  useChannelPrefsStore.setState({ prefs: {} });
  useRoomStore.getState().resetState();
});

const channel = (unreadCount: number, isSelected = false) => (
  <ChannelItem roomId="!c" name="general" channelType="text" unreadCount={unreadCount} isSelected={isSelected} onClick={() => {}} />
);
const dm = (unreadCount: number) => <DmItem roomId="!d" name="Alice" unreadCount={unreadCount} isSelected={false} onClick={() => {}} />;

test.each([
  ['unread', channel(5), false, '5'],
  ['more than 99 unread', channel(150), false, '99+'],
  ['muted with unread', channel(5), true, null],
  ['read', channel(0), false, null],
])('a channel %s', (_name, element, muted, badge) => {
  if (muted) useChannelPrefsStore.getState().toggleMuted('!c');
  const { container } = render(element);
  expect(container.querySelector('[data-badge]')?.textContent ?? null).toBe(badge);
  expect(container.querySelector('.font-bold') !== null).toBe(badge !== null);
  expect(container.querySelector('[data-muted]') !== null).toBe(muted);
});

test('a direct message shows its unread count whether muted or not', () => {
  useChannelPrefsStore.getState().toggleMuted('!d');
  const { container } = render(dm(3));
  expect(container.querySelector('[data-badge]')?.textContent).toBe('3');
  expect(container.querySelector('.font-bold')).not.toBeNull();
});

test.each([
  ['no message', 'none', '', null],
  ['a plain message', 'text', 'see you', 'see you'],
  ['a deleted plain message', 'text', '', null],
  // (no text tables in this test: the key stands for the text)
  ['undecryptable: the notice the timeline shows, never the library text', 'undecryptable', '', 'chat.unableToDecrypt'],
  ['a deleted message of another kind', 'deleted', '', 'chat.messageWasDeleted'],
] as const)('the preview of a direct message whose last message is %s', (_name, kind: LastMessageKind, body, preview) => {
  useRoomStore.getState().setRooms(new Map([['!d', roomSummary('!d', { isDm: true, lastMessageKind: kind, lastMessageBody: body })]]));
  const { container } = render(dm(0));
  expect(container.querySelector('[data-preview]')?.textContent ?? null).toBe(preview);
});
