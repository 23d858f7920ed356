// The window of the timeline over the room's list and the older history
// behind it: the window widens at the top until it holds the whole list, then
// older history is loaded; a list too short to scroll loads older history
// until the pane fills; a message asked for that is older than the list is
// paged back to.

import { useCallback, useRef, useState, type RefObject } from 'react';
import { useUiStore, type JumpTarget } from '@/shell/stores/ui-store';
import { NO_MESSAGES, useMessageStore } from '../message-store';
import { hasOlderHistory, loadMoreHistory } from '../loaders';
import { getClient } from '@/session';
import { INITIAL_WINDOW, widenedWindow } from '../logic/timeline-window';

/** The most pages of older history loaded to reach a message asked for. */
const JUMP_PAGES = 10;

/**
 * Loads older history until the target message is in the room's list (the
 * timeline then shows it), at most ten pages; past that, or when the history
 * ends, the target is dropped. Stops when another target is asked for.
 */
export async function pageBackTo(roomId: string, target: JumpTarget): Promise<void> {
  const client = getClient();
  const current = () => useUiStore.getState().jumpToMessage === target;
  const listed = () => (useMessageStore.getState().messagesByRoom.get(roomId) ?? NO_MESSAGES).some((m) => m.eventId === target.eventId);
  for (let page = 0; client && page < JUMP_PAGES && current() && hasOlderHistory(client, roomId); page++) {
    await loadMoreHistory(client, roomId);
    if (listed()) return;
  }
  if (current() && !listed()) useUiStore.getState().setJumpToMessage(null);
}

export interface HistoryPaging {
  /** How many of the newest messages are drawn. */
  windowSize: number;
  setWindowSize(size: number): void;
  /** Draws more of the list, as the button above the rows does. */
  showOlder(): void;
  /** The view reached its top: widen the window, or load older history. */
  reachedTop(): void;
  /**
   * After the rows are drawn (`drawn` of them): a list too short to scroll
   * cannot reach its top by scrolling, so older history is loaded until the
   * pane fills or the history ends.
   */
  fillPane(drawn: number): void;
}

export function useHistoryPaging(roomId: string, listLength: number, built: boolean, paneRef: RefObject<HTMLDivElement | null>): HistoryPaging {
  const [windowSize, setWindowSize] = useState(INITIAL_WINDOW);
  const state = useRef({ windowSize, listLength, widening: false, filledAt: -1 }).current;
  state.windowSize = windowSize;
  state.listLength = listLength;

  const showOlder = useCallback(() => setWindowSize((w) => widenedWindow(w, state.listLength)), [state]);

  const reachedTop = useCallback(() => {
    if (state.windowSize < state.listLength) {
      if (state.widening) return;
      state.widening = true;
      setWindowSize((w) => widenedWindow(w, state.listLength));
      requestAnimationFrame(() => {
        state.widening = false;
      });
    } else if (!useMessageStore.getState().isLoadingHistory) {
      const client = getClient();
      if (client) void loadMoreHistory(client, roomId);
    }
  }, [roomId, state]);

  const fillPane = useCallback(
    (drawn: number) => {
      const el = paneRef.current;
      const client = getClient();
      const { windowSize, listLength } = state;
      if (!el || !client || useMessageStore.getState().isLoadingHistory || windowSize < listLength || !built) return;
      // Rows still being drawn in the background do not count yet.
      if (drawn < listLength || el.scrollHeight > el.clientHeight + 1 || state.filledAt === listLength) return;
      if (!hasOlderHistory(client, roomId)) return;
      state.filledAt = listLength;
      void loadMoreHistory(client, roomId);
    },
    [built, paneRef, roomId, state],
  );

  return { windowSize, setWindowSize, showOlder, reachedTop, fillPane };
}
