// One message row: sender, time, reply quote, body, reactions and thread
// summary, in the cozy or the compact layout, with the hover toolbar of the
// message's actions (message-toolbar) and the context menu on right-click.

import { Name, NameText } from '@/shell/primitives/name';
import { memo, useCallback, useEffect, useRef, useState, type FocusEvent, type MouseEvent as ReactMouseEvent } from 'react';
import type { TFunction } from 'i18next';
import { Avatar } from '@/shell/primitives/avatar';
import { useUiStore } from '@/shell/stores/ui-store';
import type { ChatMessage, ReplyPreview } from '../types';
import { useMessageStore } from '../message-store';
import { formatMessageTimestamp } from '../format-timestamp';
import { deleteMessage } from '../message-actions';
import { openProfileCard } from '@/navigation';
import { MessageContent } from './message-content';
import { MESSAGE_ICONS, MessageIcon } from './icons';
import { MessageToolbar } from './message-toolbar';
import { ReactionBar } from './reaction-bar';
import { watchRowPointer } from './resting-pointer';
import { RowEnvironmentContext, useRowEnvironment, useRowEnvironmentOf, type RowEnvironment } from './row-environment';

/** The document event by which the context menu asks a row to open its reaction bar. */
export const OPEN_REACTION_PICKER_EVENT = 'openMessageReactionPicker';

// One formatter for all rows: making one per call costs more than the rest of a row.
let hourMinuteFormat: Intl.DateTimeFormat | null = null;
const hourMinute = (ms: number) => (hourMinuteFormat ??= new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' })).format(ms);

// The context menu's "Add Reaction" asks a row through one document event;
// the rows drawn register here, so the page holds one listener, not one per row.
const reactionOpeners = new Map<string, () => void>();
const openerKey = (roomId: string, eventId: string) => `${roomId}\n${eventId}`;
let listening = false;
function onOpenReactionRequest(e: Event): void {
  const detail = (e as CustomEvent<{ messageId?: unknown; roomId?: unknown }>).detail;
  if (typeof detail?.messageId !== 'string' || typeof detail.roomId !== 'string') return;
  reactionOpeners.get(openerKey(detail.roomId, detail.messageId))?.();
}
function registerReactionOpener(roomId: string, eventId: string, open: () => void): () => void {
  if (!listening && typeof document !== 'undefined') {
    listening = true;
    document.addEventListener(OPEN_REACTION_PICKER_EVENT, onOpenReactionRequest);
  }
  const key = openerKey(roomId, eventId);
  reactionOpeners.set(key, open);
  return () => {
    if (reactionOpeners.get(key) === open) reactionOpeners.delete(key);
  };
}

function ReplyQuote({ preview, t }: { preview: ReplyPreview; t: TFunction }) {
  return (
    <div className="mb-0.5 flex min-w-0 items-center gap-1 text-xs text-text-muted" data-reply-quote={preview.status}>
      <MessageIcon d="M9 14L4 9l5-5M4 9h11a5 5 0 0 1 5 5v6" className="size-3 shrink-0" />
      {preview.status === 'missing' ? (
        <span className="truncate italic">{t('chat.replyUnavailable')}</span>
      ) : (
        <>
          <Name className="max-w-[40%] shrink-0 font-medium" emojiSize={14}>
            {preview.senderName}
          </Name>
          {preview.status === 'deleted' ? (
            <span className="truncate italic">{t('chat.messageWasDeleted')}</span>
          ) : (
            <span className="truncate" dir="auto">
              {/* One line of the message: only its start is drawn, cut as a name is. */}
              <NameText name={preview.body} emojiSize={14} />
            </span>
          )}
        </>
      )}
    </div>
  );
}

const openThread = (roomId: string, eventId: string) => useMessageStore.getState().openThread(roomId, eventId);

function ThreadSummary({ message, t }: { message: ChatMessage; t: TFunction }) {
  if (message.threadRootId) {
    const root = message.threadRootId;
    return (
      <button
        type="button"
        className="mt-1 flex items-center gap-1 text-xs text-text-muted underline"
        onClick={() => openThread(message.roomId, root)}
      >
        <MessageIcon d={MESSAGE_ICONS.thread} className="size-3" />
        In thread
      </button>
    );
  }
  if (message.threadReplyCount <= 0) return null;
  return (
    <button
      type="button"
      className="mt-1 flex items-center gap-2 rounded px-2 py-1 text-xs text-accent hover:bg-accent/10"
      onClick={() => openThread(message.roomId, message.eventId)}
      data-thread-summary=""
    >
      <span className="font-semibold">
        {message.threadReplyCount} {message.threadReplyCount === 1 ? t('thread.reply') : t('thread.replies')}
      </span>
      {message.threadLastReplyTs !== null && (
        <span className="text-text-muted">
          {t('chat.lastReply')} {formatMessageTimestamp(message.threadLastReplyTs)}
        </span>
      )}
    </button>
  );
}

function DeletedNotice({ t }: { t: TFunction }) {
  return (
    <span className="flex items-center gap-1.5 text-sm text-text-muted italic" data-notice="deleted">
      <MessageIcon d={MESSAGE_ICONS.trash} />
      {t('chat.messageWasDeleted')}
    </span>
  );
}

function LockNotice({ text, pulse, name }: { text: string; pulse?: boolean; name: string }) {
  return (
    <span className="flex items-center gap-1.5 text-sm text-text-muted italic" data-notice={name}>
      <svg
        viewBox="0 0 16 16"
        className={`size-4 shrink-0${pulse ? ' animate-pulse' : ''}`}
        aria-hidden="true"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.4}
      >
        <rect x={3.5} y={7} width={9} height={6.5} rx={1} />
        <path d="M5.5 7V5a2.5 2.5 0 0 1 5 0v2" />
      </svg>
      {text}
    </span>
  );
}

export function MessageBody({ message, env }: { message: ChatMessage; env: RowEnvironment }) {
  const { t } = env;
  if (message.isRedacted) return <DeletedNotice t={t} />;
  if (message.isDecryptionFailure) return <LockNotice name="undecryptable" text={t('chat.unableToDecrypt')} />;
  if (message.isEncrypted && !message.body && !message.formattedBody && !message.url && !message.file) {
    return <LockNotice name="decrypting" text={t('chat.decrypting')} pulse />;
  }
  const pending = message.isPending === true;
  return (
    <div className={pending ? 'min-w-0 opacity-60' : 'min-w-0'} aria-busy={pending || undefined} data-pending={pending ? '' : undefined}>
      <MessageContent
        body={message.body}
        formattedBody={message.formattedBody}
        type={message.type}
        url={message.url}
        info={message.info}
        geoUri={message.geoUri}
        file={message.file}
        roomId={message.roomId}
        isReply={message.replyToEvent !== null}
        ownUserId={env.me}
      />
      {message.isEdited && <span className="ml-1 align-baseline text-[10px] text-text-muted">{t('chat.editedMarker')}</span>}
      {pending && (
        <span role="status" className="ml-1 align-baseline text-[10px] text-text-muted italic" data-pending-mark="">
          {t('chat.sending')}
        </span>
      )}
    </div>
  );
}

function DeleteConfirmation({ message, t, onClose }: { message: ChatMessage; t: TFunction; onClose(): void }) {
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const remove = () => {
    if (running) return;
    setRunning(true);
    setError(null);
    void deleteMessage(message.roomId, message.eventId).then((result) => {
      setRunning(false);
      if (result.ok) onClose();
      else setError(result.error);
    });
  };
  return (
    <div
      className="absolute -top-16 right-4 z-20 flex max-w-[calc(100%-2rem)] flex-col gap-1 rounded-md border border-border bg-bg-floating p-2 text-sm shadow-lg"
      data-delete-confirm=""
    >
      <div className="flex items-center gap-2">
        <span>{t('chat.deleteThisMessage')}</span>
        <button type="button" className="rounded px-2 py-1 hover:bg-bg-hover" onClick={onClose}>
          {t('actions.cancel')}
        </button>
        <button type="button" className="rounded bg-red px-2 py-1 text-white disabled:opacity-60" disabled={running} onClick={remove}>
          Delete
        </button>
      </div>
      {error !== null && (
        <p role="alert" className="max-w-sm text-xs break-words text-red" data-delete-error="">
          {error}
        </p>
      )}
    </div>
  );
}

function SenderName({ message, color, onOpen }: { message: ChatMessage; color?: string; onOpen(el: HTMLElement): void }) {
  return (
    <button
      type="button"
      className="max-w-full truncate text-sm font-medium text-text-primary hover:underline"
      style={color ? { color } : undefined}
      onClick={(e) => onOpen(e.currentTarget)}
      data-sender=""
    >
      <bdi>
        <NameText name={message.senderName} emojiSize={16} />
      </bdi>
    </button>
  );
}

export interface MessageItemProps {
  message: ChatMessage;
  showHeader: boolean;
}

interface MessageRowProps extends MessageItemProps {
  env: RowEnvironment;
}

/**
 * One row. It subscribes to no store: what rows share comes from the list's
 * environment, and the actions read the stores when pressed. The toolbar,
 * the quick bar, the picker and the hover time exist only while used.
 */
function MessageRow({ message, showHeader, env }: MessageRowProps) {
  const { t, compact } = env;
  const [hovered, setHovered] = useState(false);
  const [quickBar, setQuickBar] = useState(false);
  const [picker, setPicker] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const color = env.nameColor(message.senderId);
  const own = !!env.me && message.senderId === env.me;
  const { eventId, roomId, isRedacted } = message;

  const openProfile = useCallback(
    (anchorEl: HTMLElement) =>
      openProfileCard({
        userId: message.senderId,
        displayName: message.senderName,
        avatarUrl: message.senderAvatar,
        mxcAvatarUrl: message.senderMxcAvatar,
        anchorEl,
      }),
    [message],
  );

  // "Add Reaction" of the context menu opens this row's quick bar.
  useEffect(() => (isRedacted ? undefined : registerReactionOpener(roomId, eventId, () => setQuickBar(true))), [eventId, roomId, isRedacted]);

  const onContextMenu = useCallback(
    (e: ReactMouseEvent) => {
      e.preventDefault();
      useUiStore.getState().openMessageContextMenu(eventId, roomId, e.clientX, e.clientY);
    },
    [eventId, roomId],
  );
  // Whether the pointer is on the row: leaving it closes the quick bar (one
  // opened from the context menu stays until the pointer has been on the row).
  const pointerIn = useRef(false);
  const onEnter = useCallback(() => {
    pointerIn.current = true;
    setHovered(true);
  }, []);
  const onLeave = useCallback(() => {
    if (pointerIn.current) setQuickBar(false);
    pointerIn.current = false;
    setHovered(false);
  }, []);
  // The pointer may also come to rest on the row without moving: a row drawn or moved under it.
  const rowEl = useRef<HTMLDivElement>(null);
  useEffect(() => watchRowPointer(rowEl.current!, { enter: onEnter, leave: onLeave }), [onEnter, onLeave]);
  const onBlur = useCallback((e: FocusEvent<HTMLDivElement>) => {
    if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setHovered(false);
  }, []);

  const reactions = message.reactions.length > 0 && <ReactionBar reactions={message.reactions} eventId={eventId} roomId={roomId} me={env.me} t={t} />;
  const reply = message.replyToEvent && <ReplyQuote preview={message.replyToEvent} t={t} />;
  const thread = (message.threadRootId || message.threadReplyCount > 0) && <ThreadSummary message={message} t={t} />;

  let layout;
  if (compact) {
    layout = (
      <div className="flex gap-2 px-4 py-0.5">
        <span className="w-14 shrink-0 overflow-hidden pt-0.5 text-[11px] whitespace-nowrap text-text-muted">{hourMinute(message.timestamp)}</span>
        <div className="min-w-0 flex-1">
          {reply}
          <div className="flex min-w-0 items-baseline gap-2">
            <span className="shrink-0">
              <SenderName message={message} color={color} onOpen={openProfile} />
            </span>
            <div className="min-w-0 flex-1">
              <MessageBody message={message} env={env} />
            </div>
          </div>
          {reactions}
          {thread}
        </div>
      </div>
    );
  } else if (showHeader) {
    layout = (
      <div className="mt-4 flex gap-3 px-4">
        <button type="button" className="flex shrink-0 self-start" onClick={(e) => openProfile(e.currentTarget)} data-sender-avatar="">
          <Avatar name={message.senderName} url={message.senderAvatar} mxcUrl={message.senderMxcAvatar} size={40} />
        </button>
        <div className="min-w-0 flex-1">
          {reply}
          <div className="flex min-w-0 items-baseline gap-2">
            <SenderName message={message} color={color} onOpen={openProfile} />
            <span className="shrink-0 text-xs text-text-muted">{formatMessageTimestamp(message.timestamp)}</span>
          </div>
          <MessageBody message={message} env={env} />
          {reactions}
          {thread}
        </div>
      </div>
    );
  } else {
    // The gutter's time shows only while the row is hovered: it is made only then.
    layout = (
      <div className="flex pr-4 pl-[16px]">
        <span className="w-10 shrink-0 overflow-hidden pt-0.5 text-center text-[10px] leading-4 whitespace-nowrap text-text-muted">
          {hovered && hourMinute(message.timestamp)}
        </span>
        <div className="ml-3 min-w-0 flex-1">
          {reply}
          <MessageBody message={message} env={env} />
          {reactions}
          {thread}
        </div>
      </div>
    );
  }

  const toolbar = !isRedacted && (hovered || quickBar || picker || downloading);
  return (
    <div
      ref={rowEl}
      className="relative"
      onContextMenu={onContextMenu}
      onMouseEnter={onEnter}
      onMouseLeave={onLeave}
      onFocus={onEnter}
      onBlur={onBlur}
      data-message-item=""
    >
      {layout}
      {toolbar && (
        <MessageToolbar
          message={message}
          own={own}
          t={t}
          quickBar={quickBar}
          setQuickBar={setQuickBar}
          picker={picker}
          setPicker={setPicker}
          downloading={downloading}
          setDownloading={setDownloading}
          onDelete={() => setConfirming(true)}
        />
      )}
      {confirming && <DeleteConfirmation message={message} t={t} onClose={() => setConfirming(false)} />}
    </div>
  );
}

/** A row drawn outside a message list reads the stores itself. */
function StandaloneMessageItem(props: MessageItemProps) {
  const env = useRowEnvironmentOf(props.message.roomId);
  return (
    <RowEnvironmentContext.Provider value={env}>
      <MessageRow {...props} env={env} />
    </RowEnvironmentContext.Provider>
  );
}

/** Redrawn only when its message object or its header flag changes (or the list's environment). */
export const MessageItem = memo(function MessageItem(props: MessageItemProps) {
  const env = useRowEnvironment();
  return env ? <MessageRow {...props} env={env} /> : <StandaloneMessageItem {...props} />;
});
