// The open thread beside the timeline: the root in a card, the replies in
// groups, and the composer in thread mode, which sends replies into the
// thread. It can collapse to a narrow strip; it stays open across a change of
// room until it is closed.

import { Name } from '@/shell/primitives/name';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Avatar } from '@/shell/primitives/avatar';
import type { ChatMessage } from '../types';
import { NO_MESSAGES, useMessageStore } from '../message-store';
import { formatMessageTimestamp } from '../format-timestamp';
import { repliers, startsGroup } from '../logic/thread';
import { MessageComposer } from '@/composer';
import { MessageContent } from './message-content';
import { ChevronIcon, CloseIcon } from './icons';
import { useThreadFeed } from './use-thread-feed';

const FOCUS_DELAY_MS = 100;

function Content({ message }: { message: ChatMessage }) {
  return (
    <MessageContent
      body={message.isRedacted ? '' : message.body}
      formattedBody={message.formattedBody}
      type={message.type}
      url={message.url}
      geoUri={message.geoUri}
      info={message.info}
      file={message.file}
      roomId={message.roomId}
    />
  );
}

function nameOf(m: ChatMessage | undefined): string {
  return m?.senderName || '?';
}

/** Overlapping avatars: each after the first shifted over the one before and drawn beneath it. */
function AvatarStack({ people, size, overlap }: { people: ChatMessage[]; size: number; overlap: number }) {
  return (
    <div className="flex shrink-0" data-thread-avatars={people.length}>
      {people.map((m, i) => (
        <div
          key={m.senderId}
          className="rounded-full ring-2 ring-bg-secondary"
          style={{ marginLeft: i === 0 ? 0 : -overlap, zIndex: people.length - i }}
          data-thread-avatar={m.senderId}
        >
          <Avatar name={nameOf(m)} url={m.senderAvatar} mxcUrl={m.senderMxcAvatar} size={size} />
        </div>
      ))}
    </div>
  );
}

export function ThreadPanel() {
  const { t } = useTranslation();
  const threadId = useMessageStore((s) => s.activeThreadId);
  const roomId = useMessageStore((s) => s.activeThreadRoomId);
  const list = useMessageStore((s) => (s.activeThreadId ? (s.threadMessages.get(s.activeThreadId) ?? NO_MESSAGES) : NO_MESSAGES));
  const [collapsed, setCollapsed] = useState(false);
  const inputRow = useRef<HTMLDivElement>(null);
  const endRef = useRef<HTMLDivElement>(null);

  const reloadThread = useThreadFeed(threadId, roomId);

  useEffect(() => {
    if (!collapsed) endRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' });
  }, [list.length, collapsed]);

  useEffect(() => {
    if (!threadId || collapsed) return;
    const timer = setTimeout(() => inputRow.current?.querySelector('textarea')?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(timer);
  }, [threadId, collapsed]);

  // A new reply quotes the thread's last entry the server holds (not an own
  // reply still on its way, whose id is only local).
  const lastEventId = useMemo(() => list.findLast((m) => !m.isPending && m.eventId.startsWith('$'))?.eventId ?? null, [list]);
  const thread = useMemo(() => (threadId ? { rootId: threadId, lastEventId } : null), [threadId, lastEventId]);
  const close = useCallback(() => useMessageStore.getState().closeThread(), []);
  // The reply shows at once in the open thread.
  const onSent = reloadThread;

  if (!threadId || !roomId || !thread) return null;

  const root = list[0];
  const replyCount = Math.max(0, list.length - 1);
  const people = repliers(list);
  const shown = people.length > 0 ? people : root ? [root] : [];
  const repliesText = `${replyCount} ${replyCount === 1 ? t('thread.reply') : t('thread.replies')}`;

  if (collapsed) {
    return (
      <div className="flex w-12 shrink-0 flex-col items-center gap-2 border-l border-bg-tertiary bg-bg-secondary py-2" data-thread-panel="collapsed">
        <button
          type="button"
          title={t('thread.expandThread')}
          aria-label={t('thread.expandThread')}
          className="flex flex-col items-center gap-1 text-text-muted hover:text-text-primary"
          onClick={() => setCollapsed(false)}
          data-thread-expand=""
        >
          <AvatarStack people={shown} size={24} overlap={8} />
          <ChevronIcon left />
        </button>
        {root && replyCount > 0 && (
          <span className="rounded-full bg-accent px-1.5 text-[10px] font-bold text-white" data-thread-count={replyCount}>
            {replyCount}
          </span>
        )}
        <button
          type="button"
          title={t('thread.closeThread')}
          aria-label={t('thread.closeThread')}
          className="mt-auto text-text-muted hover:text-text-primary"
          onClick={close}
        >
          <CloseIcon />
        </button>
      </div>
    );
  }

  return (
    <div
      className="flex w-[380px] shrink-0 flex-col border-l border-bg-tertiary bg-bg-secondary transition-[width] duration-300"
      data-thread-panel={threadId}
    >
      <div className="flex h-12 shrink-0 items-center gap-2 border-b border-bg-tertiary px-3">
        {/* Whose thread it is: the root's sender, whoever replied. */}
        <AvatarStack people={root ? [root] : []} size={26} overlap={10} />
        <div className="flex min-w-0 flex-1 flex-col">
          <div className="flex items-center gap-2">
            <span className="font-semibold text-text-primary">{root ? t('thread.thread') : t('thread.title')}</span>
            {replyCount > 0 && (
              <span className="rounded-full bg-bg-tertiary px-2 text-xs text-text-secondary" data-thread-count={replyCount}>
                {repliesText}
              </span>
            )}
          </div>
          {root && <Name className="text-[10px] text-text-muted">{root.senderName}</Name>}
        </div>
        <button
          type="button"
          title={t('thread.collapseThread')}
          aria-label={t('thread.collapseThread')}
          className="text-text-muted hover:text-text-primary"
          onClick={() => setCollapsed(true)}
          data-thread-collapse=""
        >
          <ChevronIcon />
        </button>
        <button
          type="button"
          title={t('thread.closeThread')}
          aria-label={t('thread.closeThread')}
          className="text-text-muted hover:text-text-primary"
          onClick={close}
          data-thread-close=""
        >
          <CloseIcon />
        </button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-3">
        {list.length === 0 ? (
          <div className="flex justify-center py-6" data-thread-loading="">
            <div className="size-6 animate-spin rounded-full border-2 border-text-muted border-t-transparent" />
          </div>
        ) : (
          <>
            <div className="rounded-md bg-bg-primary p-3" data-thread-root={root.eventId}>
              <div className="flex items-center gap-2">
                <Avatar name={nameOf(root)} url={root.senderAvatar} mxcUrl={root.senderMxcAvatar} size={24} />
                <Name className="text-sm font-medium text-text-primary">{root.senderName}</Name>
                <span className="shrink-0 text-xs text-text-muted">{formatMessageTimestamp(root.timestamp)}</span>
              </div>
              <div className="mt-1">
                <Content message={root} />
              </div>
              {replyCount > 0 && <div className="mt-2 border-t border-bg-tertiary pt-1 text-xs text-text-muted">{repliesText}</div>}
            </div>
            {list.slice(1).map((m, k) =>
              startsGroup(list, k + 1) ? (
                <div key={m.eventId} className="mt-3 flex gap-2" data-thread-reply={m.eventId}>
                  <Avatar name={nameOf(m)} url={m.senderAvatar} mxcUrl={m.senderMxcAvatar} size={28} />
                  <div className="min-w-0 flex-1">
                    <div className="flex items-baseline gap-2">
                      <Name className="text-sm font-medium text-text-primary">{m.senderName}</Name>
                      <span className="shrink-0 text-xs text-text-muted">{formatMessageTimestamp(m.timestamp)}</span>
                    </div>
                    <Content message={m} />
                  </div>
                </div>
              ) : (
                <div key={m.eventId} className="pl-9" data-thread-reply={m.eventId}>
                  <Content message={m} />
                </div>
              ),
            )}
          </>
        )}
        <div ref={endRef} />
      </div>
      <div ref={inputRow}>
        <MessageComposer key={`${roomId} ${threadId}`} roomId={roomId} thread={thread} onSent={onSent} onEscape={close} />
      </div>
    </div>
  );
}
