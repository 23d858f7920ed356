// The hover toolbar of a message row: thread, reply, download, pin, edit,
// delete and the reactions (a quick bar of common ones and the full picker).

import { useEffect, useRef, type CSSProperties, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import type { TFunction } from 'i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import type { ChatMessage } from '../types';
import { useMessageStore } from '../message-store';
import { addReaction, togglePin } from '../message-actions';
import { saveAttachment } from '../save-attachment';
import { EmojiPicker, startEdit, startReply } from '@/composer';
import { MESSAGE_ICONS, MessageIcon } from './icons';

export const TOOLBAR_QUICK_REACTIONS = ['👍', '❤️', '🔥', '😂', '😎', '🙏', '👏', '🎉'];

const DOWNLOADABLE = new Set(['m.image', 'm.video', 'm.audio', 'm.file']);

function ToolButton({
  title,
  onClick,
  children,
  disabled,
  name,
}: {
  title: string;
  onClick(): void;
  children: ReactNode;
  disabled?: boolean;
  name: string;
}) {
  return (
    <button
      type="button"
      title={title}
      disabled={disabled}
      onClick={onClick}
      data-tool={name}
      className="flex size-8 items-center justify-center rounded text-text-muted hover:bg-bg-hover hover:text-text-primary disabled:opacity-60"
    >
      {children}
    </button>
  );
}

export interface MessageToolbarProps {
  message: ChatMessage;
  own: boolean;
  t: TFunction;
  quickBar: boolean;
  setQuickBar(open: boolean): void;
  picker: boolean;
  setPicker(open: boolean): void;
  downloading: boolean;
  setDownloading(running: boolean): void;
  onDelete(): void;
}

/** Above the anchor, right edges aligned; below it when there is more room there. */
function pickerPlace(anchor: HTMLElement): CSSProperties {
  const r = anchor.getBoundingClientRect();
  const right = Math.max(8, window.innerWidth - r.right);
  return r.top > window.innerHeight - r.bottom ? { right, bottom: window.innerHeight - r.top + 4 } : { right, top: r.bottom + 4 };
}

/** The hover toolbar; made only while the row is hovered or focused, or one of its parts is open. */
export function MessageToolbar({
  message,
  own,
  t,
  quickBar,
  setQuickBar,
  picker,
  setPicker,
  downloading,
  setDownloading,
  onDelete,
}: MessageToolbarProps) {
  const reactionArea = useRef<HTMLDivElement>(null);
  const pickerBox = useRef<HTMLDivElement>(null);
  const downloadable = !!message.url && DOWNLOADABLE.has(message.type);

  // The quick bar and the picker close on Escape and on a press anywhere
  // else; the picker takes its Escape itself, and closes the quick bar too.
  const open = picker || quickBar;
  const close = () => {
    setPicker(false);
    setQuickBar(false);
  };
  useEscapeLayer(close, { open: quickBar && !picker });
  useEffect(() => {
    if (!open) return;
    const onDown = (e: MouseEvent) => {
      const target = e.target as Node;
      if (!reactionArea.current?.contains(target) && !pickerBox.current?.contains(target)) {
        setPicker(false);
        setQuickBar(false);
      }
    };
    document.addEventListener('mousedown', onDown);
    return () => document.removeEventListener('mousedown', onDown);
  }, [open, setPicker, setQuickBar]);

  const choose = (emoji: string) => {
    setPicker(false);
    setQuickBar(false);
    void addReaction(message.roomId, message.eventId, emoji);
  };

  const download = async () => {
    setDownloading(true);
    try {
      const info = message.info;
      const mimetype = typeof info?.mimetype === 'string' ? info.mimetype : null;
      await saveAttachment(message.url!, message.file, mimetype, message.body, 'Failed to fetch media');
    } catch (err) {
      console.error('Failed to download:', err);
    } finally {
      setDownloading(false);
    }
  };

  return (
    <div className="absolute -top-3 right-4 z-10 flex items-center rounded-md border border-border bg-bg-floating shadow" data-toolbar="">
      {!message.threadRootId && (
        <ToolButton
          name="thread"
          title={t('chat.startThread')}
          onClick={() => useMessageStore.getState().openThread(message.roomId, message.eventId)}
        >
          <MessageIcon d={MESSAGE_ICONS.thread} />
        </ToolButton>
      )}
      <ToolButton name="reply" title={t('actions.reply')} onClick={() => startReply(message)}>
        <MessageIcon d={MESSAGE_ICONS.reply} />
      </ToolButton>
      {downloadable && (
        <ToolButton name="download" title={t('chat.download')} disabled={downloading} onClick={() => void download()}>
          {downloading ? (
            <span className="size-4 animate-spin rounded-full border-2 border-text-muted/40 border-t-text-muted" />
          ) : (
            <MessageIcon d={MESSAGE_ICONS.download} />
          )}
        </ToolButton>
      )}
      <ToolButton name="pin" title={t('chat.pinUnpin')} onClick={() => void togglePin(message.roomId, message.eventId)}>
        <MessageIcon d={MESSAGE_ICONS.star} />
      </ToolButton>
      {own && !message.isRedacted && (
        <ToolButton name="edit" title={t('actions.edit')} onClick={() => startEdit(message)}>
          <MessageIcon d={MESSAGE_ICONS.edit} />
        </ToolButton>
      )}
      {own && !message.isRedacted && (
        <ToolButton name="delete" title={t('actions.delete')} onClick={onDelete}>
          <MessageIcon d={MESSAGE_ICONS.trash} />
        </ToolButton>
      )}
      <div ref={reactionArea} className="relative">
        <ToolButton
          name="react"
          title={t('chat.addReaction')}
          onClick={() => {
            setQuickBar(!quickBar);
            setPicker(false);
          }}
        >
          <MessageIcon d={MESSAGE_ICONS.smile} />
        </ToolButton>
        {quickBar && !picker && (
          <div
            className="absolute right-0 bottom-full mb-1 flex items-center gap-0.5 rounded-full border border-border bg-bg-floating p-1 shadow-lg"
            data-quick-bar=""
          >
            {TOOLBAR_QUICK_REACTIONS.map((emoji, n) => (
              <button
                key={emoji}
                type="button"
                className="animate-[fadeIn_150ms_both] rounded-full p-1 hover:bg-bg-hover"
                style={{ animationDelay: `${30 * n}ms` }}
                onClick={() => choose(emoji)}
              >
                <Emoji emoji={emoji} size={20} />
              </button>
            ))}
            <span className="mx-0.5 h-5 w-px bg-border" />
            <button
              type="button"
              title={t('chat.moreEmojis')}
              className="rounded-full p-1 text-text-muted hover:bg-bg-hover"
              onClick={() => setPicker(true)}
            >
              <MessageIcon d={MESSAGE_ICONS.plus} />
            </button>
          </div>
        )}
        {picker &&
          reactionArea.current &&
          // Rows are painted inside their chunk's bounds: the picker is drawn
          // over the page, above the toolbar's reaction button.
          createPortal(
            <div ref={pickerBox} className="fixed z-50" style={pickerPlace(reactionArea.current)} data-reaction-picker="">
              <EmojiPicker roomId={message.roomId} onSelect={choose} onClose={close} />
            </div>,
            document.body,
          )}
      </div>
    </div>
  );
}
