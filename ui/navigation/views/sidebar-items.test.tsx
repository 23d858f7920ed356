// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { useChannelPrefsStore, usePresenceStore, useRoomStore } from '@/sync';
import { roomSummary } from '../../../testing/fixtures/summary';
import { ME, addRoom, create, makeClient, member, type EventFixture } from '../../../testing/fixtures/rooms';
import type { LastMessageKind } from '@/sync/types';
import { HEART_CHAIN_ROOM_NAME, SKIN_TONE_ROOM_NAME, THUMBS_NAME } from '../../../testing/fixtures/hostile-names';
import { ChannelItem, DmItem, InviteItem } from './sidebar-items';

const sessionClient = vi.hoisted(() => ({ current: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient.current,
}));

afterEach(cleanup);
beforeEach(() => {
  sessionClient.current = null;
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

const BOB = '@bob:hs.test';
const own = member(ME, 'join', { content: { displayname: 'Me Myself', avatar_url: 'mxc://hs.test/me' } });

test.each<[string, EventFixture[], string, string | null]>([
  [
    'a new direct message shows the invited partner, never the user',
    [own, member(BOB, 'invite', { sender: ME, content: { displayname: 'Bob B', avatar_url: 'mxc://hs.test/bob' } })],
    'Bob B',
    'offline',
  ],
  ['a joined partner', [own, member(BOB, 'join', { content: { displayname: 'Bob B' } })], 'Bob B', 'offline'],
  ['a room the user is alone in keeps its own name', [own], 'Alice', 'offline'],
])('%s', async (_name, state, shown, dot) => {
  const client = makeClient();
  await addRoom(client, { roomId: '!d', state: [create(), ...state] });
  sessionClient.current = client;
  usePresenceStore.getState().setPresence(ME, { userId: ME, presence: 'online', lastActiveAgo: null, statusMsg: null });
  const { container } = render(dm(0));
  expect(container.querySelector('[data-dm-id] .truncate.text-sm')?.textContent).toBe(shown);
  expect(container.textContent).not.toContain('Me Myself');
  expect(container.querySelector('[data-presence]')?.getAttribute('data-presence')).toBe(dot);
  expect(container.querySelector('img')?.getAttribute('alt') ?? shown).toBe(shown);
  usePresenceStore.getState().resetState();
});

test.each([
  ["the inviter's display name where it is known, name and id on hover", 'Bob \u202Eevil', 'Bob \u202Eevil', `\u2068Bob \u202Eevil\u2069 (${BOB})`],
  ['the id where no name is known', null, BOB, BOB],
])('an invite row shows %s', (_name, inviteSenderName, shown, title) => {
  const invite = roomSummary('!inv', { membership: 'invite', inviteSender: BOB, inviteSenderName });
  const { container } = render(<InviteItem invite={invite} />);
  const from = container.querySelector('[data-invite-sender]')!;
  expect(from.textContent).toBe(`from ${shown}`);
  expect(from.getAttribute('title')).toBe(title);
  // A name written by someone else is isolated from the text around it.
  expect(from.querySelector('bdi')?.textContent).toBe(shown);
});

test.each([
  ['a blank and 15,000 skin tones', SKIN_TONE_ROOM_NAME],
  ['an emoji joined to 10,000 hearts', HEART_CHAIN_ROOM_NAME],
  ['10,000 thumbs-up', THUMBS_NAME],
])('a room and its inviter named with %s draw a few images and characters in the channel and invite rows', (_name, name) => {
  const invite = roomSummary('!inv', { name, membership: 'invite', inviteSender: BOB, inviteSenderName: name });
  const { container } = render(
    <>
      <ChannelItem roomId="!c" name={name} channelType="text" unreadCount={0} isSelected={false} onClick={() => {}} />
      <DmItem roomId="!d" name={name} unreadCount={0} isSelected={false} onClick={() => {}} />
      <InviteItem invite={invite} />
    </>,
  );
  const drawn = [
    container.querySelector('[data-channel-label]')!,
    container.querySelector('[data-dm-id] .truncate.text-sm')!,
    container.querySelector('[data-invite] bdi')!,
    container.querySelector('[data-invite-sender]')!,
  ];
  for (const el of drawn) {
    expect(el.querySelectorAll('img').length).toBeLessThanOrEqual(32);
    expect(el.textContent!.length).toBeLessThanOrEqual(300);
  }
  expect(container.querySelector('[data-invite-sender]')!.getAttribute('title')!.length).toBeLessThanOrEqual(300 + BOB.length);
  expect(container.querySelectorAll('img').length).toBeLessThanOrEqual(4 * 32);
});
