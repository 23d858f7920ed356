// The unsent text of a composer outlives it: a room's input is saved as its
// draft a moment after the user stops typing (with a short "saved" mark), an
// emptied input clearing it; not while an edit is in the input or a send
// runs. Text typed just before the room changes or an edit takes over the
// input is saved at once, for the room it was typed in, so neither loses it;
// the next room's input never goes over the draft of the room left. A
// thread's text is kept for the thread as it is typed, so closing the panel
// loses nothing.

import { useEffect, useRef, useState } from 'react';
import { useComposerStore } from './composer-store';
import { setThreadDraft } from './thread-drafts';

export const DRAFT_DELAY_MS = 800;
export const DRAFT_MARK_MS = 1_500;

function storeDraft(roomId: string, text: string): void {
  const store = useComposerStore.getState();
  if (text) store.setDraft(roomId, text);
  else store.clearDraft(roomId);
}

export interface DraftInput {
  roomId: string;
  message: string;
  /** An edit's text is in the input. */
  editing: boolean;
  /** A send runs: the input was emptied for it, the send takes care of the draft. */
  sending: boolean;
  threadRoot: string | null;
  inThread: boolean;
}

/** Saves the drafts; returns whether the "saved" mark shows. */
export function useDraft({ roomId, message, editing, sending, threadRoot, inThread }: DraftInput): boolean {
  const [draftSaved, setDraftSaved] = useState(false);
  // The input not saved yet, with the room it was typed in.
  const unsaved = useRef<{ roomId: string; text: string } | null>(null);

  useEffect(() => {
    if (inThread) return;
    const pending = unsaved.current;
    unsaved.current = null;
    if (pending && (pending.roomId !== roomId || editing)) storeDraft(pending.roomId, pending.text);
    if (editing || sending) return;
    unsaved.current = { roomId, text: message };
    let mark: ReturnType<typeof setTimeout> | null = null;
    const save = setTimeout(() => {
      unsaved.current = null;
      storeDraft(roomId, message);
      if (!message) return;
      setDraftSaved(true);
      mark = setTimeout(() => setDraftSaved(false), DRAFT_MARK_MS);
    }, DRAFT_DELAY_MS);
    return () => {
      clearTimeout(save);
      if (mark) clearTimeout(mark);
    };
  }, [message, roomId, editing, sending, inThread]);

  useEffect(() => {
    if (inThread && threadRoot) setThreadDraft(roomId, threadRoot, message);
  }, [message, roomId, threadRoot, inThread]);

  return draftSaved;
}
