// ComposerStore: what the room's composer works on besides its input: the
// message it replies to or edits (at most one of them at a time) and each
// room's unsent text. The message actions of the conversation start a reply
// or an edit here (`startReply`, `startEdit`); the drafts live for the
// session, in memory only, and sign-out empties the store.

import { create } from 'zustand';
import type { TargetMessage } from './types';

export interface ComposerTargets {
  replyingTo: TargetMessage | null;
  editingMessage: TargetMessage | null;
}

export interface ComposerStoreState extends ComposerTargets {
  /** Room id → the composer's unsent text in that room. */
  drafts: ReadonlyMap<string, string>;
  /** Counts the picks of a reply or edit target: each one hands the input the focus. */
  focusRequests: number;

  /** Replies to the message from now on; ends an edit. */
  startReply(message: TargetMessage): void;
  /** Edits the message from now on; ends a reply. */
  startEdit(message: TargetMessage): void;
  cancelReply(): void;
  cancelEdit(): void;
  getDraft(roomId: string): string;
  setDraft(roomId: string, text: string): void;
  clearDraft(roomId: string): void;
  resetState(): void;
}

const initial = () => ({
  replyingTo: null as TargetMessage | null,
  editingMessage: null as TargetMessage | null,
  drafts: new Map() as ReadonlyMap<string, string>,
  focusRequests: 0,
});

export const useComposerStore = create<ComposerStoreState>()((set, get) => ({
  ...initial(),

  startReply: (replyingTo) => set({ replyingTo, editingMessage: null, focusRequests: get().focusRequests + 1 }),
  startEdit: (editingMessage) => set({ editingMessage, replyingTo: null, focusRequests: get().focusRequests + 1 }),
  cancelReply: () => {
    if (get().replyingTo) set({ replyingTo: null });
  },
  cancelEdit: () => {
    if (get().editingMessage) set({ editingMessage: null });
  },

  getDraft: (roomId) => get().drafts.get(roomId) ?? '',
  setDraft: (roomId, text) => set({ drafts: new Map(get().drafts).set(roomId, text) }),
  clearDraft: (roomId) => {
    const drafts = get().drafts;
    if (!drafts.has(roomId)) return;
    const copy = new Map(drafts);
    copy.delete(roomId);
    set({ drafts: copy });
  },

  resetState: () => set(initial()),
}));

/** Makes the message the composer's reply target (the message actions' "Reply"). */
export function startReply(message: TargetMessage): void {
  useComposerStore.getState().startReply(message);
}

/** Makes the message the composer's edit target (the message actions' "Edit"). */
export function startEdit(message: TargetMessage): void {
  useComposerStore.getState().startEdit(message);
}

/**
 * Clears a reply or edit target if it is still the one given: a send that
 * ends later must not drop a target the user has picked meanwhile.
 */
export function clearTargetIf(kind: 'reply' | 'edit', target: TargetMessage): void {
  const s = useComposerStore.getState();
  if (kind === 'reply' && s.replyingTo?.eventId === target.eventId) s.cancelReply();
  if (kind === 'edit' && s.editingMessage?.eventId === target.eventId) s.cancelEdit();
}
