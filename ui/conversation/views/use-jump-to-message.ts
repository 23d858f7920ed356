// Shows a message that another view asks for (a reply's quote, a search hit,
// a pinned message): the window widens to hold it, older history is paged
// back to when it is not in the list yet, and the row is scrolled to and
// highlighted for a moment.

import { useEffect, useRef, type RefObject } from 'react';
import { useUiStore, type JumpTarget } from '@/shell/stores/ui-store';
import type { ChatMessage } from '../types';
import { HIGHLIGHT_MS, windowForJump } from '../logic/timeline-window';
import { pageBackTo, type HistoryPaging } from './use-history-paging';

/** The most frames the target's row is waited for before the pane scrolls to where the row will be. */
const ROW_WAIT_FRAMES = 60;

export function useJumpToMessage(
  roomId: string,
  messages: readonly ChatMessage[],
  built: boolean,
  paging: Pick<HistoryPaging, 'windowSize' | 'setWindowSize'>,
  paneRef: RefObject<HTMLDivElement | null>,
  rows: ReadonlyMap<string, HTMLElement>,
): void {
  const jumpTarget = useUiStore((s) => s.jumpToMessage);
  const { windowSize, setWindowSize } = paging;
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const jumpFrame = useRef<number | null>(null);
  const jumpPaging = useRef<JumpTarget | null>(null);
  useEffect(
    () => () => {
      if (jumpFrame.current !== null) cancelAnimationFrame(jumpFrame.current);
      if (highlightTimer.current !== null) clearTimeout(highlightTimer.current);
    },
    [],
  );

  useEffect(() => {
    if (!jumpTarget || jumpTarget.roomId !== roomId || !built) return;
    const p = messages.findIndex((m) => m.eventId === jumpTarget.eventId);
    const ui = useUiStore.getState();
    if (p < 0) {
      // A message older than the loaded history: page back until it is in the list.
      if (jumpPaging.current !== jumpTarget) {
        jumpPaging.current = jumpTarget;
        void pageBackTo(roomId, jumpTarget);
      }
      return;
    }
    const size = windowForJump(windowSize, messages.length, p);
    const widened = size !== windowSize;
    if (widened) setWindowSize(size);
    if (highlightTimer.current !== null) clearTimeout(highlightTimer.current);
    highlightTimer.current = null;
    if (jumpFrame.current !== null) cancelAnimationFrame(jumpFrame.current);
    const { eventId } = jumpTarget;
    const length = messages.length;
    // Many rows added at once (a widened window, history paged back to the
    // target) are drawn in the background: wait a while for the row.
    let frames = ROW_WAIT_FRAMES;
    const show = () => {
      jumpFrame.current = null;
      const el = paneRef.current;
      const row = rows.get(eventId);
      if (!row && frames-- > 0) {
        jumpFrame.current = requestAnimationFrame(show);
        return;
      }
      if (row) {
        row.scrollIntoView({ behavior: 'smooth', block: 'center' });
        row.classList.add('message-highlight');
        highlightTimer.current = setTimeout(() => {
          highlightTimer.current = null;
          row.classList.remove('message-highlight');
        }, HIGHLIGHT_MS);
      } else if (el) {
        el.scrollTo({ top: (p / length) * el.scrollHeight, behavior: 'smooth' });
      }
    };
    // A widened window is drawn first; its rows exist one frame later.
    jumpFrame.current = requestAnimationFrame(() => {
      jumpFrame.current = widened ? requestAnimationFrame(show) : null;
      if (!widened) show();
    });
    ui.setJumpToMessage(null);
  }, [built, jumpTarget, messages, paneRef, roomId, rows, setWindowSize, windowSize]);
}
