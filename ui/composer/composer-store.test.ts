import { beforeEach, expect, test } from 'vitest';
import { registeredSignOutStep } from '@/session';
import { clearTargetIf, startEdit, startReply, useComposerStore } from './composer-store';
import type { TargetMessage } from './types';
import './register';

const ROOM = '!room:hs.test';
const store = () => useComposerStore.getState();
const targets = () => ({ replyingTo: store().replyingTo?.eventId ?? null, editingMessage: store().editingMessage?.eventId ?? null });

const message = (eventId: string): TargetMessage => ({
  eventId,
  roomId: ROOM,
  senderId: '@bob:hs.test',
  senderName: 'Bob',
  body: 'text',
  formattedBody: null,
  isEdited: false,
});

beforeEach(() => store().resetState());

test('a reply and an edit replace each other; cancelling one leaves the other alone', () => {
  startEdit(message('$e'));
  startReply(message('$r'));
  expect(targets()).toEqual({ replyingTo: '$r', editingMessage: null });
  startEdit(message('$e'));
  expect(targets()).toEqual({ replyingTo: null, editingMessage: '$e' });
  store().cancelReply();
  expect(targets()).toEqual({ replyingTo: null, editingMessage: '$e' });
  store().cancelEdit();
  expect(targets()).toEqual({ replyingTo: null, editingMessage: null });
});

test('a send ending late clears only the target it was sent for', () => {
  startReply(message('$r'));
  clearTargetIf('reply', message('$older'));
  clearTargetIf('edit', message('$r'));
  expect(targets()).toEqual({ replyingTo: '$r', editingMessage: null });
  clearTargetIf('reply', message('$r'));
  expect(targets()).toEqual({ replyingTo: null, editingMessage: null });
});

test('drafts: "" without one, kept per room, cleared', () => {
  expect(store().getDraft(ROOM)).toBe('');
  store().setDraft(ROOM, 'half a thought');
  store().setDraft('!other:hs.test', 'elsewhere');
  expect(store().getDraft(ROOM)).toBe('half a thought');
  store().clearDraft(ROOM);
  expect(store().getDraft(ROOM)).toBe('');
  expect(store().getDraft('!other:hs.test')).toBe('elsewhere');
});

test("sign-out forgets the drafts and the targets: the next user's composer starts empty", () => {
  store().setDraft(ROOM, 'draft');
  startEdit(message('$e'));
  registeredSignOutStep('ComposerStore')!();
  expect(store().getDraft(ROOM)).toBe('');
  expect(targets()).toEqual({ replyingTo: null, editingMessage: null });
});
