// The unsent text of a composer outlives it: the drafts live in memory, so a
// room's input is its draft from every change on (an emptied input clears
// it), and nothing is lost when the composer goes at once (a voice channel
// shown in its place, the room left). Not while an edit is in the input or a
// send runs: the send takes care of the draft. Only the "saved" mark waits
// until the user stops typing. A thread's text is kept for the thread the
// same way, so closing the panel loses nothing.

import { useEffect, useRef, useState } from 'react';
import { useComposerStore } from './composer-store';
import { setThreadDraft } from './thread-drafts';

/** The "saved" mark shows once the input has been still this long… */
export const DRAFT_MARK_DELAY_MS = 800;
/** …and for this long. */
export const DRAFT_MARK_MS = 1_500;

function storeDraft(roomId: string, text: string): void {
  const store = useComposerStore.getState();
  if (text) {
    if (store.getDraft(roomId) !== text) store.setDraft(roomId, text);
  } else store.clearDraft(roomId);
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
  // The room whose text the input holds; none until the first one is put in.
  const inputRoom = useRef<string | null>(null);

  useEffect(() => {
    if (inThread) return;
    const switched = inputRoom.current !== roomId;
    inputRoom.current = roomId;
    // Right after a room switch (or the mount) the input still holds what it
    // held before; the room's own draft is about to replace it.
    if (switched || editing || sending) return;
    storeDraft(roomId, message);
  }, [message, roomId, editing, sending, inThread]);

  useEffect(() => {
    setDraftSaved(false);
    if (inThread || editing || sending || !message) return;
    let hide: ReturnType<typeof setTimeout> | undefined;
    const show = setTimeout(() => {
      setDraftSaved(true);
      hide = setTimeout(() => setDraftSaved(false), DRAFT_MARK_MS);
    }, DRAFT_MARK_DELAY_MS);
    return () => {
      clearTimeout(show);
      clearTimeout(hide);
    };
  }, [message, roomId, editing, sending, inThread]);

  useEffect(() => {
    if (inThread && threadRoot) setThreadDraft(roomId, threadRoot, message);
  }, [message, roomId, threadRoot, inThread]);

  return draftSaved;
}
