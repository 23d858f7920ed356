// The scrolling message list of one room: a window of its newest messages
// that widens at the top and then loads older history, follows the bottom
// while the user is near it, keeps the rows in view in place otherwise,
// sends read receipts and shows a message that another view asks for. Each
// of these is a hook of its own (use-history-paging, use-scroll-anchor,
// use-timeline-receipts, use-jump-to-message); the pane draws the rows in
// chunks and hands the hooks the elements they work on.

import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useSyncExternalStore, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingsStore } from '@/shell/stores/settings-store';
import type { ChatMessage } from '../types';
import { NO_MESSAGES, useMessageStore } from '../message-store';
import { lastRebuildOf, rebuildCount, subscribeRebuilds } from '../live-feed';
import { showsHeader } from '../logic/timeline-window';
import { updateChunks, type Chunk } from '../logic/row-chunks';
import { TimelineRow, type RowRegister } from './timeline-row';
import { RowEnvironmentProvider } from './row-environment';
import { useTimelineReceipts } from './use-timeline-receipts';
import { useHistoryPaging } from './use-history-paging';
import { useScrollAnchor } from './use-scroll-anchor';
import { useJumpToMessage } from './use-jump-to-message';

const eventIdOf = (m: ChatMessage) => m.eventId;
/** Rows added together that are still drawn in the same frame. */
const DRAWN_AT_ONCE = 8;

export function MessageTimeline({ roomId }: { roomId: string }) {
  // A new room starts over: window, bottom flag, receipts and anchors.
  return <TimelinePane key={roomId} roomId={roomId} />;
}

function TimelinePane({ roomId }: { roomId: string }) {
  const messages = useMessageStore((s) => s.messagesByRoom.get(roomId) ?? NO_MESSAGES);
  const loadingHistory = useMessageStore((s) => s.isLoadingHistory);
  const sendReceipts = useSettingsStore((s) => s.sendReadReceipts);

  const paneRef = useRef<HTMLDivElement>(null);
  const bottomRef = useRef<HTMLDivElement>(null);
  const rows = useRef(new Map<string, HTMLElement>()).current;
  /** Whether the view is at the bottom: it follows new messages there, and may send receipts. */
  const nearBottom = useRef(true);

  // The room's list counts as loaded for this view once it has been rebuilt
  // since the view opened the room.
  const openedAt = useRef(rebuildCount()).current;
  const built = useSyncExternalStore(subscribeRebuilds, () => lastRebuildOf(roomId) > openedAt);

  const receipts = useTimelineReceipts(roomId, messages, sendReceipts, paneRef, rows, nearBottom);
  const paging = useHistoryPaging(roomId, messages.length, built, paneRef);
  const { windowSize } = paging;

  const start = Math.max(0, messages.length - windowSize);
  // The rows in the window, and how many older messages the button above them counts.
  const windowed = useMemo(() => ({ rows: messages.slice(start), hidden: start }), [messages, start]);
  // Many rows added to those drawn (a page of history, a widened window) are
  // drawn in the background, a row at a time between frames, with the button
  // above them: thirty rows of heavy content would otherwise hold the page
  // for as long as all of them take. The room's first rows, and a few new
  // ones, are drawn at once.
  const deferred = useDeferredValue(windowed);
  const drawn = useRef<readonly ChatMessage[]>(windowed.rows);
  const batch = drawn.current.length > 0 && windowed.rows.length - drawn.current.length > DRAWN_AT_ONCE;
  const { rows: rendered, hidden } = batch ? deferred : windowed;
  useLayoutEffect(() => {
    drawn.current = rendered;
  }, [rendered]);
  const { fillPane } = paging;
  useEffect(() => fillPane(rendered.length), [fillPane, rendered, loadingHistory]);

  // ---- rows ------------------------------------------------------------------------

  const { observeRow, unobserveRow } = receipts;
  const register = useCallback<RowRegister>(
    (id, el) => {
      if (el) {
        rows.set(id, el);
        observeRow(el);
      } else {
        const old = rows.get(id);
        if (old) unobserveRow(old);
        rows.delete(id);
      }
    },
    [observeRow, rows, unobserveRow],
  );

  // The drawn rows in chunks; each row keeps its chunk while the list grows.
  const chunking = useRef({ chunks: [] as readonly Chunk<ChatMessage>[], keys: 0 }).current;
  const chunks = useMemo(() => {
    chunking.chunks = updateChunks(chunking.chunks, rendered, eventIdOf, () => `c${chunking.keys++}`);
    return chunking.chunks;
  }, [rendered, chunking]);
  const chunksRef = useRef<readonly Chunk<ChatMessage>[]>(chunks);
  chunksRef.current = chunks;
  const chunkEls = useRef(new Map<string, HTMLElement>()).current;
  const registerChunk = useCallback<RowRegister>(
    (key, el) => {
      if (el) chunkEls.set(key, el);
      else chunkEls.delete(key);
    },
    [chunkEls],
  );

  const layout = useMemo(() => ({ pane: paneRef, rows, chunkEls, chunks: chunksRef }), [rows, chunkEls]);
  const scroll = useScrollAnchor(roomId, rendered, layout, nearBottom, receipts.listReceipt, paging.reachedTop);
  const { jumpButton, setJumpButton, followBottom } = scroll;
  const toBottom = useCallback(() => {
    followBottom();
    setJumpButton(false);
  }, [followBottom, setJumpButton]);

  useJumpToMessage(roomId, messages, built, paging, paneRef, rows);

  // ---- drawing -------------------------------------------------------------------

  return (
    <div className="relative flex min-h-0 flex-1 flex-col">
      <div
        ref={paneRef}
        onScroll={scroll.onScroll}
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
            onClick={paging.showOlder}
            data-show-older=""
          >
            Show older messages ({hidden} hidden)
          </button>
        )}
        <div ref={scroll.contentRef} className="flex flex-col">
          <RowList roomId={roomId} chunks={chunks} register={register} registerChunk={registerChunk} />
        </div>
        <div ref={bottomRef} data-timeline-bottom="" />
      </div>
      {jumpButton && <JumpToBottom onPress={toBottom} />}
    </div>
  );
}

const JumpToBottom = memo(function JumpToBottom({ onPress }: { onPress: () => void }) {
  const { t } = useTranslation();
  const label = t('chat.scrollToBottom');
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      className="absolute right-6 bottom-4 flex size-10 items-center justify-center rounded-full bg-bg-floating text-text-secondary shadow-lg hover:text-text-primary"
      onClick={onPress}
      data-jump-to-bottom=""
    >
      <svg viewBox="0 0 20 20" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8}>
        <path d="M10 4v11M5 10.5l5 5 5-5" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </button>
  );
});

interface RowListProps {
  roomId: string;
  chunks: readonly Chunk<ChatMessage>[];
  register: RowRegister;
  registerChunk: RowRegister;
}

// The rows draw again only when their chunks change: history loaded above
// the drawn rows, the loading line and the show-older button leave them be.
const RowList = memo(function RowList({ roomId, chunks, register, registerChunk }: RowListProps) {
  return (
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
  );
});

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
