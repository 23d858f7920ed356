// The scroll position of the timeline: after every change of the drawn rows
// the rows in view stay where they were; when the newest message changed the
// view follows the bottom while the user is near it, else it offers the jump
// button. The desktop host's web engine anchors nothing by itself, so rows and
// panes that change height are held in place here too.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import type { ChatMessage } from '../types';
import { timingMark } from '../timing';
import { scrollState } from '../logic/timeline-window';
import type { Chunk } from '../logic/row-chunks';

/** The longest a smooth scroll to the bottom is waited for. */
const FOLLOW_LIMIT_MS = 1500;

interface Anchor {
  id: string;
  /** The row's top relative to the top of the visible area. */
  offset: number;
  /** The scroll position when the anchor was taken. */
  scrollTop: number;
}

/** The drawn timeline as the scroll position needs it. */
export interface TimelineLayout {
  pane: RefObject<HTMLDivElement | null>;
  /** The row elements by event ID. */
  rows: ReadonlyMap<string, HTMLElement>;
  /** The chunk elements by chunk key. */
  chunkEls: ReadonlyMap<string, HTMLElement>;
  chunks: RefObject<readonly Chunk<ChatMessage>[]>;
}

export interface ScrollAnchor {
  onScroll(): void;
  /** Goes down to the bottom and follows it. */
  followBottom(): void;
  jumpButton: boolean;
  setJumpButton(shown: boolean): void;
  /** The element holding the rows, watched for changes of height. */
  contentRef: RefObject<HTMLDivElement | null>;
}

export function useScrollAnchor(
  roomId: string,
  rendered: readonly ChatMessage[],
  layout: TimelineLayout,
  /** Written here: whether the view is at the bottom. */
  nearBottom: RefObject<boolean>,
  reachedBottom: () => void,
  reachedTop: () => void,
): ScrollAnchor {
  const { pane: paneRef, rows, chunkEls, chunks } = layout;
  const [jumpButton, setJumpButton] = useState(false);
  const pane = useRef({
    anchor: null as Anchor | null,
    newestId: null as string | null,
    renderedCount: 0,
    shown: false,
    /** A smooth scroll to the bottom started by the view is under way. */
    following: false,
    /** The scroll position last seen, to tell the view's way down from the user's way up. */
    lastTop: 0,
    /** The user has moved the view since the view last went down by itself. */
    userMoved: false,
    /** Rows were drawn whose place is put back after the browser's next layout. */
    restorePending: false,
  }).current;

  /** Remembers the topmost row in view and where it is, to keep it there. */
  const captureAnchor = useCallback(() => {
    const el = paneRef.current;
    pane.anchor = null;
    if (!el) return;
    pane.lastTop = el.scrollTop;
    const top = el.getBoundingClientRect().top;
    for (const chunk of chunks.current) {
      const box = chunkEls.get(chunk.key);
      if (!box || box.getBoundingClientRect().bottom <= top) continue;
      for (const m of chunk.rows) {
        const row = rows.get(m.eventId);
        if (!row) continue;
        const r = row.getBoundingClientRect();
        if (r.bottom > top) {
          pane.anchor = { id: m.eventId, offset: r.top - top, scrollTop: el.scrollTop };
          return;
        }
      }
    }
  }, [chunkEls, chunks, pane, paneRef, rows]);

  /**
   * Puts the anchor row back where it was, moved only by what the user
   * scrolled since it was taken.
   */
  const restoreAnchor = useCallback(() => {
    pane.restorePending = false;
    const el = paneRef.current;
    const a = pane.anchor;
    const row = a ? rows.get(a.id) : undefined;
    if (!el || !a || !row) return;
    const scrolled = el.scrollTop - a.scrollTop;
    const delta = row.getBoundingClientRect().top - el.getBoundingClientRect().top - (a.offset - scrolled);
    if (Math.abs(delta) >= 1) el.scrollTop += delta;
  }, [pane, paneRef, rows]);

  // Rows whose number and newest one stayed (history added above the drawn
  // rows, rows changed in place) are put back in place once the browser has
  // laid the page out for its next frame, before it paints: observing an
  // element anew reports it after that layout, so nothing is laid out twice.
  const afterLayout = useRef<ResizeObserver | null>(null);
  useEffect(() => {
    const el = paneRef.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => {
      ro.unobserve(el);
      if (!pane.restorePending) return;
      restoreAnchor();
      captureAnchor();
    });
    afterLayout.current = ro;
    return () => {
      ro.disconnect();
      afterLayout.current = null;
    };
  }, [pane, paneRef, restoreAnchor, captureAnchor]);

  const restoreAfterLayout = useCallback((): boolean => {
    const el = paneRef.current;
    const ro = afterLayout.current;
    if (!el || !ro) return false;
    pane.restorePending = true;
    ro.unobserve(el);
    ro.observe(el);
    return true;
  }, [pane, paneRef]);

  const followTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const followBottom = useCallback(() => {
    const el = paneRef.current;
    nearBottom.current = true;
    pane.userMoved = false;
    if (!el || el.scrollHeight - el.scrollTop - el.clientHeight < 1) return;
    pane.following = true;
    // The pane's very end, below the bottom anchor's padding.
    el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
    // A smooth scroll that the engine cut short ends the following too.
    if (followTimer.current !== null) clearTimeout(followTimer.current);
    followTimer.current = setTimeout(() => {
      followTimer.current = null;
      const at = paneRef.current;
      if (!at) return;
      const s = scrollState(at.scrollHeight, at.scrollTop, at.clientHeight);
      if (!pane.userMoved && s.nearBottom) {
        // Stopped short of the bottom it was going to, untouched: end there.
        pane.following = false;
        nearBottom.current = true;
        setJumpButton(false);
        if (at.scrollHeight - at.scrollTop - at.clientHeight >= 1) at.scrollTop = at.scrollHeight;
        return;
      }
      if (!pane.following) return;
      pane.following = false;
      // Wherever the view ended up is now the user's position.
      nearBottom.current = s.nearBottom;
      setJumpButton(s.jumpButton);
    }, FOLLOW_LIMIT_MS);
  }, [nearBottom, pane, paneRef]);
  useEffect(
    () => () => {
      if (followTimer.current !== null) clearTimeout(followTimer.current);
    },
    [],
  );

  const onScroll = () => {
    const el = paneRef.current;
    if (!el) return;
    // Drawn rows not yet put back: first put them back, keeping the user's scroll.
    if (pane.restorePending) restoreAnchor();
    const s = scrollState(el.scrollHeight, el.scrollTop, el.clientHeight);
    if (pane.following && el.scrollTop >= pane.lastTop - 1) {
      // The view's own way down: nothing on the way counts as the user's position.
      if (s.nearBottom) pane.following = false;
      setJumpButton(false);
      captureAnchor();
      return;
    }
    // Upwards is never the view's way: whoever moved it there holds the position.
    pane.following = false;
    const wasNearBottom = nearBottom.current;
    nearBottom.current = s.nearBottom;
    setJumpButton(s.jumpButton);
    captureAnchor();
    if (s.nearBottom && !wasNearBottom) reachedBottom();
    if (el.scrollTop < 1) reachedTop();
  };

  // After every change of the drawn rows: rows in view stay where they were;
  // when the newest message changed (or rows were added or taken), the view
  // follows the bottom if the user is near it, else offers the jump button.
  useLayoutEffect(() => {
    const el = paneRef.current;
    if (!el) return;
    const newestId = rendered.at(-1)?.eventId ?? null;
    const moved = newestId !== pane.newestId || rendered.length !== pane.renderedCount;
    pane.newestId = newestId;
    pane.renderedCount = rendered.length;
    if (!pane.shown) {
      // First rows of the room: start at the bottom.
      if (rendered.length > 0) pane.shown = true;
      el.scrollTop = el.scrollHeight;
      captureAnchor();
    } else if (!moved && restoreAfterLayout()) {
      // Put back (and the anchor taken again) after the next layout.
    } else {
      restoreAnchor();
      if (moved) {
        if (nearBottom.current) followBottom();
        else setJumpButton(true);
      }
      captureAnchor();
    }
    timingMark('vexlorin.timeline.commit', { roomId, rows: rendered.length });
  }, [rendered, pane, paneRef, nearBottom, restoreAnchor, restoreAfterLayout, captureAnchor, followBottom, roomId]);

  // Rows that change height (drawn for the first time, or growing) and a pane
  // that changes height (the reply bar or a longer text in the composer below
  // it) keep the rows in view where they are, or the bottom in view while
  // following it.
  const contentRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const content = contentRef.current;
    const el = paneRef.current;
    if (!content || !el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => {
      // A way down that may still be under way aims at the old bottom: aim it
      // at the new one (a plain jump would not stop it).
      const underWay = pane.following || (nearBottom.current && !pane.userMoved && followTimer.current !== null);
      if (underWay) {
        el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
        return;
      }
      if (nearBottom.current) {
        pane.restorePending = false;
        el.scrollTop = el.scrollHeight;
      } else restoreAnchor();
      captureAnchor();
    });
    ro.observe(content);
    ro.observe(el);
    return () => ro.disconnect();
  }, [pane, paneRef, nearBottom, restoreAnchor, captureAnchor]);

  // The user taking the wheel ends the view's own scrolling.
  useEffect(() => {
    const el = paneRef.current;
    if (!el) return;
    const userScrolls = () => {
      pane.following = false;
      pane.userMoved = true;
    };
    const events = ['wheel', 'touchstart', 'pointerdown', 'keydown'] as const;
    for (const e of events) el.addEventListener(e, userScrolls, { passive: true });
    return () => {
      for (const e of events) el.removeEventListener(e, userScrolls);
    };
  }, [pane, paneRef]);

  return { onScroll, followBottom, jumpButton, setJumpButton, contentRef };
}
