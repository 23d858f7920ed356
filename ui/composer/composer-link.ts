// The reply and edit targets and the drafts live with the conversation's
// message lists (the message actions start replies and edits); the
// conversation view plugs its store in here. Until it does, the composer keeps
// them in a small store of its own, which also serves its unit tests.

import { create } from 'zustand';
import type { TargetMessage } from './types';

export interface ComposerTargets {
  replyingTo: TargetMessage | null;
  editingMessage: TargetMessage | null;
}

export interface ComposerLink {
  useTargets(): ComposerTargets;
  getTargets(): ComposerTargets;
  setReplyingTo(message: TargetMessage | null): void;
  setEditingMessage(message: TargetMessage | null): void;
  /** Changes a shown row of the room's list (the immediate effect of an edit). */
  updateMessage(roomId: string, eventId: string, patch: Pick<TargetMessage, 'body' | 'formattedBody' | 'isEdited'>): void;
  getDraft(roomId: string): string;
  setDraft(roomId: string, text: string): void;
  clearDraft(roomId: string): void;
}

interface OwnState extends ComposerTargets {
  drafts: Map<string, string>;
}

const useOwn = create<OwnState>()(() => ({ replyingTo: null, editingMessage: null, drafts: new Map() }));

const own: ComposerLink = {
  useTargets: () => {
    const replyingTo = useOwn((s) => s.replyingTo);
    const editingMessage = useOwn((s) => s.editingMessage);
    return { replyingTo, editingMessage };
  },
  getTargets: () => useOwn.getState(),
  setReplyingTo: (replyingTo) => useOwn.setState({ replyingTo, editingMessage: null }),
  setEditingMessage: (editingMessage) => useOwn.setState({ editingMessage, replyingTo: null }),
  updateMessage: () => {},
  getDraft: (roomId) => useOwn.getState().drafts.get(roomId) ?? '',
  setDraft: (roomId, text) => useOwn.setState({ drafts: new Map(useOwn.getState().drafts).set(roomId, text) }),
  clearDraft: (roomId) => {
    const drafts = new Map(useOwn.getState().drafts);
    if (drafts.delete(roomId)) useOwn.setState({ drafts });
  },
};

let link: ComposerLink = own;

/** Plugs the conversation's message store in; call before the first render. */
export function provideComposerLink(next: ComposerLink): void {
  link = next;
}

export function composerLink(): ComposerLink {
  return link;
}

/** Back to the composer's own store (tests). */
export function resetComposerLink(): void {
  link = own;
  useOwn.setState({ replyingTo: null, editingMessage: null, drafts: new Map() });
}

/**
 * Clears a reply or edit target if it is still the one given: a send that
 * ends later must not drop a target the user has picked meanwhile.
 */
export function clearTargetIf(link: ComposerLink, kind: 'reply' | 'edit', target: TargetMessage): void {
  const now = link.getTargets();
  if (kind === 'reply' && now.replyingTo?.eventId === target.eventId) link.setReplyingTo(null);
  if (kind === 'edit' && now.editingMessage?.eventId === target.eventId) link.setEditingMessage(null);
}
