// The unsent text of a composer outlives it: a room's text is saved as its
// draft a moment after the user stops typing (with a short "saved" mark), not
// while an edit is in the input; a thread's text is kept for the thread as
// it is typed, so closing the panel loses nothing.

import { useEffect, useState } from 'react';
import { useComposerStore } from './composer-store';
import { setThreadDraft } from './thread-drafts';

export const DRAFT_DELAY_MS = 800;
export const DRAFT_MARK_MS = 1_500;

/** Saves the drafts; returns whether the "saved" mark shows. */
export function useDraft(roomId: string, message: string, editing: boolean, threadRoot: string | null, inThread: boolean): boolean {
  const [draftSaved, setDraftSaved] = useState(false);

  useEffect(() => {
    if (!message || editing || inThread) return;
    let mark: ReturnType<typeof setTimeout> | null = null;
    const save = setTimeout(() => {
      useComposerStore.getState().setDraft(roomId, message);
      setDraftSaved(true);
      mark = setTimeout(() => setDraftSaved(false), DRAFT_MARK_MS);
    }, DRAFT_DELAY_MS);
    return () => {
      clearTimeout(save);
      if (mark) clearTimeout(mark);
    };
  }, [message, roomId, editing, inThread]);

  useEffect(() => {
    if (inThread && threadRoot) setThreadDraft(roomId, threadRoot, message);
  }, [message, roomId, threadRoot, inThread]);

  return draftSaved;
}
