// The scrolling message list of one room: a window of its newest messages
// that widens at the top and then loads older history, follows the bottom
// while the user is near it, keeps the rows in view in place otherwise,
// sends read receipts and shows a message that another view asks for.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { useUiStore, type JumpTarget } from '@/shell/stores/ui-store';
import type { ChatMessage } from '../types';
import { NO_MESSAGES, useMessageStore } from '../message-store';
import { hasOlderHistory, loadMoreHistory } from '../loaders';
import { lastRebuildOf, rebuildCount, subscribeRebuilds } from '../live-feed';
import { getClient } from '../seams';
import { timingMark } from '../timing';
import { readToEnd, readUpTo } from '../read-receipts';
import { HIGHLIGHT_MS, INITIAL_WINDOW, scrollState, showsHeader, widenedWindow, windowForJump } from '../logic/timeline-window';
import { updateChunks, type Chunk } from '../logic/row-chunks';
import { TimelineRow, type RowRegister } from './timeline-row';
import { RowEnvironmentProvider } from './row-environment';

const eventIdOf = (m: ChatMessage) => m.eventId;

/** The longest a smooth scroll to the bottom is waited for. */
const FOLLOW_LIMIT_MS = 1500;

export function MessageTimeline({ roomId }: { roomId: string }) {
  // A new room starts over: window, bottom flag, receipts and anchors.
  return <TimelinePane key={roomId} roomId={roomId} />;
}

interface Anchor {
  id: string;
  /** The row's top relative to the top of the visible area. */
  offset: number;
}

interface PaneState {
  nearBottom: boolean;
  widening: boolean;
  anchor: Anchor | null;
  lastReceipted: string | null;
  windowSize: number;
  listLength: number;
  newestId: string | null;
  renderedCount: number;
  shown: boolean;
  filledAt: number;
  /** A smooth scroll to the bottom started by the view is under way. */
  following: boolean;
  /** The scroll position last seen, to tell the view's way down from the user's way up. */
  lastTop: number;
  /** The user has moved the view since the view last went down by itself. */
  userMoved: boolean;
}

function pageVisible(): boolean {
  return typeof document === 'undefined' || document.visibilityState !== 'hidden';
}

/** The most pages of older history loaded to reach a message asked for. */
const JUMP_PAGES = 10;

/**
 * Loads older history until the target message is in the room's list (the
 * timeline then shows it), at most ten pages; past that, or when the history
 * ends, the target is dropped. Stops when another target is asked for.
 */
async function pageBackTo(roomId: string, target: JumpTarget): Promise<void> {
  const client = getClient();
  const current = () => useUiStore.getState().jumpToMessage === target;
  const listed = () => (useMessageStore.getState().messagesByRoom.get(roomId) ?? NO_MESSAGES).some((m) => m.eventId === target.eventId);
  for (let page = 0; client && page < JUMP_PAGES && current() && hasOlderHistory(client, roomId); page++) {
    await loadMoreHistory(client, roomId);
    if (listed()) return;
  }
  if (current() && !listed()) useUiStore.getState().setJumpToMessage(null);
}

function TimelinePane({ roomId }: { roomId: string }) {
  const { t } = useTranslation();
  const messages = useMessageStore((s) => s.messagesByRoom.get(roomId) ?? NO_MESSAGES);
  const loadingHistory = useMessageStore((s) => s.isLoadingHistory);
  const sendReceipts = useSettingsStore((s) => s.sendReadReceipts);
  const jumpTarget = useUiStore((s) => s.jumpToMessage);

  const [windowSize, setWindowSize] = useState(INITIAL_WINDOW);
  const [jumpButton, setJumpButton] = useState(false);
  const paneRef = useRef<HTMLDivElement>(null);
  const bottomRef = useRef<HTMLDivElement>(null);
  const rows = useRef(new Map<string, HTMLElement>());
  const observer = useRef<IntersectionObserver | null>(null);
  const pane = useRef<PaneState>({
    nearBottom: true,
    widening: false,
    anchor: null,
    lastReceipted: null,
    windowSize,
    listLength: messages.length,
    newestId: null,
    renderedCount: 0,
    shown: false,
    filledAt: -1,
    following: false,
    lastTop: 0,
    userMoved: false,
  }).current;
  pane.windowSize = windowSize;
  pane.listLength = messages.length;
  const messagesRef = useRef(messages);
  messagesRef.current = messages;
  const receiptsRef = useRef(sendReceipts);
  receiptsRef.current = sendReceipts;

  // The room's list counts as loaded for this view once it has been rebuilt
  // since the view opened the room.
  const openedAt = useRef(rebuildCount()).current;
  const built = useSyncExternalStore(subscribeRebuilds, () => lastRebuildOf(roomId) > openedAt);

  const start = Math.max(0, messages.length - windowSize);
  const rendered = useMemo(() => messages.slice(start), [messages, start]);

  // ---- rows and their position -------------------------------------------

  const register = useCallback<RowRegister>((id, el) => {
    const map = rows.current;
    if (el) {
      map.set(id, el);
      observer.current?.observe(el);
    } else {
      const old = map.get(id);
      if (old) observer.current?.unobserve(old);
      map.delete(id);
    }
  }, []);

  // The drawn rows in chunks; each row keeps its chunk while the list grows.
  const chunking = useRef({ chunks: [] as Chunk<ChatMessage>[], keys: 0 }).current;
  const chunks = useMemo(() => {
    chunking.chunks = updateChunks(chunking.chunks, rendered, eventIdOf, () => `c${chunking.keys++}`);
    return chunking.chunks;
  }, [rendered, chunking]);
  const chunksRef = useRef(chunks);
  chunksRef.current = chunks;
  const chunkEls = useRef(new Map<string, HTMLElement>());
  const registerChunk = useCallback<RowRegister>((key, el) => {
    if (el) chunkEls.current.set(key, el);
    else chunkEls.current.delete(key);
  }, []);

  /** Remembers the topmost row in view and where it is, to keep it there. */
  const captureAnchor = useCallback(() => {
    const el = paneRef.current;
    pane.anchor = null;
    if (!el) return;
    pane.lastTop = el.scrollTop;
    const top = el.getBoundingClientRect().top;
    for (const chunk of chunksRef.current) {
      const box = chunkEls.current.get(chunk.key);
      if (!box || box.getBoundingClientRect().bottom <= top) continue;
      for (const m of chunk.rows) {
        const row = rows.current.get(m.eventId);
        if (!row) continue;
        const r = row.getBoundingClientRect();
        if (r.bottom > top) {
          pane.anchor = { id: m.eventId, offset: r.top - top };
          return;
        }
      }
    }
  }, [pane]);

  const restoreAnchor = useCallback(() => {
    const el = paneRef.current;
    const a = pane.anchor;
    const row = a ? rows.current.get(a.id) : undefined;
    if (!el || !a || !row) return;
    const delta = row.getBoundingClientRect().top - el.getBoundingClientRect().top - a.offset;
    if (Math.abs(delta) >= 1) el.scrollTop += delta;
  }, [pane]);

  // ---- read receipts ----------------------------------------------------------

  const maySendReceipts = useCallback(() => receiptsRef.current && pageVisible() && pane.nearBottom, [pane]);

  /**
   * A receipt for the newest event of the room's timeline that the homeserver
   * knows, once the user can see it: whatever changed (a new message, an
   * edit or a reaction that adds no row).
   */
  const listReceipt = useCallback(() => {
    if (!maySendReceipts() || messagesRef.current.length === 0) return;
    const client = getClient();
    const room = client?.getRoom(roomId);
    if (!client || !room) return;
    pane.lastReceipted = readToEnd(client, room, true, pane.lastReceipted) ?? pane.lastReceipted;
  }, [maySendReceipts, pane, roomId]);

  useEffect(() => {
    listReceipt();
  }, [listReceipt, messages, sendReceipts]);

  useEffect(() => {
    const onVisibility = () => {
      if (pageVisible()) listReceipt();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [listReceipt]);

  useEffect(() => {
    const client = getClient();
    const room = client?.getRoom(roomId);
    const root = paneRef.current;
    if (!sendReceipts || !client || !room || !root || typeof IntersectionObserver === 'undefined') return;
    const io = new IntersectionObserver(
      (entries) => {
        if (!maySendReceipts()) return;
        // Of the rows now more than half in view, the newest one is receipted.
        const list = messagesRef.current;
        let newest = -1;
        for (const e of entries) {
          if (!e.isIntersecting || e.intersectionRatio <= 0.5) continue;
          const id = (e.target as HTMLElement).dataset.eventId;
          const at = id ? list.findLastIndex((m) => m.eventId === id) : -1;
          if (at > newest) newest = at;
        }
        if (newest < 0) return;
        const id = list[newest].eventId;
        if (id === pane.lastReceipted) return;
        // Never back from a later receipt (which may be for an event that is not a row, such as an edit).
        const events = room.getLiveTimeline().getEvents();
        const at = (eventId: string) => events.findLastIndex((e) => e.getId() === eventId);
        if (pane.lastReceipted && at(id) <= at(pane.lastReceipted)) return;
        pane.lastReceipted = id;
        readUpTo(client, room.findEventById(id), true);
      },
      { root, threshold: 0.5 },
    );
    observer.current = io;
    for (const el of rows.current.values()) io.observe(el);
    return () => {
      io.disconnect();
      if (observer.current === io) observer.current = null;
    };
  }, [maySendReceipts, pane, roomId, sendReceipts]);

  // ---- scrolling ---------------------------------------------------------------

  const followTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const followBottom = useCallback(() => {
    const el = paneRef.current;
    pane.nearBottom = true;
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
        pane.nearBottom = true;
        setJumpButton(false);
        if (at.scrollHeight - at.scrollTop - at.clientHeight >= 1) at.scrollTop = at.scrollHeight;
        return;
      }
      if (!pane.following) return;
      pane.following = false;
      // Wherever the view ended up is now the user's position.
      pane.nearBottom = s.nearBottom;
      setJumpButton(s.jumpButton);
    }, FOLLOW_LIMIT_MS);
  }, [pane]);
  useEffect(
    () => () => {
      if (followTimer.current !== null) clearTimeout(followTimer.current);
    },
    [],
  );

  const onScroll = () => {
    const el = paneRef.current;
    if (!el) return;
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
    const wasNearBottom = pane.nearBottom;
    pane.nearBottom = s.nearBottom;
    setJumpButton(s.jumpButton);
    captureAnchor();
    if (s.nearBottom && !wasNearBottom) listReceipt();
    if (el.scrollTop >= 1) return;
    if (pane.windowSize < pane.listLength) {
      if (pane.widening) return;
      pane.widening = true;
      setWindowSize((w) => widenedWindow(w, pane.listLength));
      requestAnimationFrame(() => {
        pane.widening = false;
      });
    } else if (!useMessageStore.getState().isLoadingHistory) {
      const client = getClient();
      if (client) void loadMoreHistory(client, roomId);
    }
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
    } else {
      restoreAnchor();
      if (moved) {
        if (pane.nearBottom) followBottom();
        else setJumpButton(true);
      }
    }
    captureAnchor();
    timingMark('vexlorin.timeline.commit', { roomId, rows: rendered.length });
  }, [rendered, pane, restoreAnchor, captureAnchor, followBottom, roomId]);

  // Rows that change height (drawn for the first time, or growing) and a pane
  // that changes height (the reply bar or a longer text in the composer below
  // it) keep the rows in view where they are, or the bottom in view while
  // following it: the web engine of the desktop host anchors nothing by itself.
  const contentRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const content = contentRef.current;
    const el = paneRef.current;
    if (!content || !el || typeof ResizeObserver === 'undefined') return;
    const ro = new ResizeObserver(() => {
      // A way down that may still be under way aims at the old bottom: aim it
      // at the new one (a plain jump would not stop it).
      const underWay = pane.following || (pane.nearBottom && !pane.userMoved && followTimer.current !== null);
      if (underWay) {
        el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
        return;
      }
      if (pane.nearBottom) el.scrollTop = el.scrollHeight;
      else restoreAnchor();
      captureAnchor();
    });
    ro.observe(content);
    ro.observe(el);
    return () => ro.disconnect();
  }, [pane, restoreAnchor, captureAnchor]);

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
  }, [pane]);

  // A list too short to scroll cannot reach its top by scrolling: load older
  // history until the pane fills or the history ends.
  useEffect(() => {
    const el = paneRef.current;
    const client = getClient();
    if (!el || !client || loadingHistory || windowSize < messages.length || !built) return;
    if (el.scrollHeight > el.clientHeight + 1 || pane.filledAt === messages.length) return;
    if (!hasOlderHistory(client, roomId)) return;
    pane.filledAt = messages.length;
    void loadMoreHistory(client, roomId);
  }, [built, loadingHistory, messages.length, pane, roomId, windowSize]);

  // ---- jump to a message ----------------------------------------------------------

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
    const show = () => {
      jumpFrame.current = null;
      const el = paneRef.current;
      const row = rows.current.get(eventId);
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
  }, [built, jumpTarget, messages, roomId, windowSize]);

  // ---- drawing -------------------------------------------------------------------

  const hidden = messages.length - rendered.length;
  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={paneRef}
        onScroll={onScroll}
        className="relative flex min-h-0 flex-1 flex-col overflow-y-auto py-4 [overflow-anchor:none]"
        data-timeline={roomId}
      >
        {/* Few messages sit at the bottom, next to the composer. */}
        <div className="mt-auto" />
        {loadingHistory && <div className="py-2 text-center text-xs text-text-muted">Loading older messages...</div>}
        {messages.length === 0 && (
          <div className="px-4 py-2 text-sm text-text-muted" data-empty-timeline="">
            This is the beginning of the conversation.
          </div>
        )}
        {hidden > 0 && (
          <button
            type="button"
            className="mx-auto my-2 rounded-sm px-3 py-1 text-xs text-text-link hover:underline"
            onClick={() => setWindowSize((w) => widenedWindow(w, messages.length))}
            data-show-older=""
          >
            Show older messages ({hidden} hidden)
          </button>
        )}
        <div ref={contentRef} className="flex flex-col">
          <RowEnvironmentProvider roomId={roomId}>
            {chunks.map((chunk, i) => (
              <RowChunk
                key={chunk.key}
                chunkKey={chunk.key}
                rows={chunk.rows}
                previous={i > 0 ? chunks[i - 1].rows.at(-1) : undefined}
                register={register}
                registerChunk={registerChunk}
              />
            ))}
          </RowEnvironmentProvider>
        </div>
        <div ref={bottomRef} data-timeline-bottom="" />
      </div>
      {jumpButton && (
        <button
          type="button"
          title={t('chat.scrollToBottom')}
          aria-label={t('chat.scrollToBottom')}
          className="absolute right-6 bottom-4 flex size-10 items-center justify-center rounded-full bg-bg-floating text-text-secondary shadow-lg hover:text-text-primary"
          onClick={() => {
            followBottom();
            setJumpButton(false);
          }}
          data-jump-to-bottom=""
        >
          <svg viewBox="0 0 20 20" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8}>
            <path d="M10 4v11M5 10.5l5 5 5-5" strokeLinecap="round" strokeLinejoin="round" />
          </svg>
        </button>
      )}
    </div>
  );
}

// A chunk is laid out and painted only near the visible part of the pane.
// Its padding reaches 80 px up over the previous chunk (without catching the
// pointer), so that what a row draws just above itself is not cut off.
const CHUNK_STYLE: CSSProperties = {
  contentVisibility: 'auto',
  containIntrinsicSize: 'auto 1800px',
  paddingTop: 80,
  marginTop: -80,
  pointerEvents: 'none',
};

interface RowChunkProps {
  chunkKey: string;
  rows: readonly ChatMessage[];
  /** The row drawn just before the chunk, which decides the first row's header. */
  previous: ChatMessage | undefined;
  register: RowRegister;
  registerChunk: RowRegister;
}

const RowChunk = memo(
  function RowChunk({ chunkKey, rows, previous, register, registerChunk }: RowChunkProps) {
    const ref = useCallback((el: HTMLDivElement | null) => registerChunk(chunkKey, el), [registerChunk, chunkKey]);
    return (
      <div ref={ref} style={CHUNK_STYLE} data-chunk={chunkKey}>
        {rows.map((m, i) => (
          <TimelineRow key={m.eventId} message={m} showHeader={showsHeader(i === 0 ? previous : rows[i - 1], m)} register={register} />
        ))}
      </div>
    );
  },
  (a, b) =>
    a.chunkKey === b.chunkKey &&
    a.register === b.register &&
    a.registerChunk === b.registerChunk &&
    (a.previous === b.previous || (a.previous !== undefined && b.previous !== undefined && !headerChanges(a.previous, b.previous, b.rows[0]))) &&
    a.rows === b.rows,
);

/** Whether another previous row gives the chunk's first row another header decision. */
function headerChanges(before: ChatMessage, after: ChatMessage, first: ChatMessage | undefined): boolean {
  return first !== undefined && showsHeader(before, first) !== showsHeader(after, first);
}
