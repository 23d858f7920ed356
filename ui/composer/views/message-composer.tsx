// The input under a room's timeline: reply and edit bars, the autocomplete,
// the pending uploads, the input row and the error bar. The input takes line
// breaks (Shift+Enter) and grows with them up to a few lines, then scrolls.
// In thread mode (the thread panel's input) it writes replies into one
// thread, with a send button and without reply, edit and file tools.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ChangeEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { Emoji } from '@/shell/primitives/emoji';
import { editableText, useComposer, type ComposerOptions } from '../use-composer';
import type { ThreadTarget } from '../types';
import { useCustomizationStore } from '@/shell/stores/customization-store';
import { showAlert } from '@/shell/stores/alert-store';
import { EmojiAutocomplete } from './emoji-autocomplete';
import { EmojiPicker } from './emoji-picker';
import { SlashCommandPalette } from './slash-command-palette';
import { PendingUploadsTray } from './pending-uploads-tray';
import { ComposerDropZone } from './composer-drop-zone';
import { LiveLocationButton } from './live-location-button';
import { listenForDroppedFiles } from '../dropped-files';

/** The input's tallest size in pixels; longer texts scroll inside it. */
export const INPUT_MAX_HEIGHT = 144;

export interface MessageComposerProps {
  roomId: string;
  /** Thread mode: replies go into this thread. */
  thread?: ThreadTarget;
  onSent?: ComposerOptions['onSent'];
  onEscape?: ComposerOptions['onEscape'];
}

export function MessageComposer({ roomId, thread, onSent, onEscape }: MessageComposerProps) {
  const c = useComposer(roomId, { thread, onSent, onEscape });
  if (thread) return <ThreadComposer c={c} rootId={thread.rootId} roomId={roomId} />;
  return <RoomComposer c={c} roomId={roomId} />;
}

type ComposerState = ReturnType<typeof useComposer>;

function useGrowingInput(c: ComposerState): void {
  const { inputRef, message } = c;
  useLayoutEffect(() => {
    const el = inputRef.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, INPUT_MAX_HEIGHT)}px`;
  }, [inputRef, message]);
}

function SendErrorBar({ c }: { c: ComposerState }) {
  const { t } = useTranslation();
  if (!c.sendError || !c.failedPayload) return null;
  return (
    <div
      className="mt-2 flex items-center gap-2 rounded border border-red/60 bg-red/10 px-3 py-2 text-sm text-text-primary"
      role="alert"
      data-send-error=""
    >
      <span className="min-w-0 flex-1">
        {t('errors.generic')}: {c.sendError}
      </span>
      <button
        type="button"
        disabled={c.isSending}
        className="rounded bg-red px-2 py-0.5 text-white disabled:opacity-50"
        onClick={() => void c.handleSend(c.failedPayload ?? undefined)}
        data-send-retry=""
      >
        {t('chat.retry')}
      </button>
      <button
        type="button"
        className="px-2 py-0.5 text-text-muted hover:text-text-primary"
        onClick={() => {
          c.setSendError(null);
          c.setFailedPayload(null);
        }}
        data-send-dismiss=""
      >
        {t('chat.dismiss')}
      </button>
    </div>
  );
}

function EmojiButton({ c, roomId }: { c: ComposerState; roomId: string }) {
  const [pickerOpen, setPickerOpen] = useState(false);
  return (
    <div className="relative">
      <button type="button" title="Emoji" onClick={() => setPickerOpen((o) => !o)} data-emoji-button="">
        <Emoji emoji={'\u{1F642}'} size={20} />
      </button>
      {pickerOpen && (
        <div className="absolute bottom-full right-0 z-20 mb-2">
          <EmojiPicker roomId={roomId} onSelect={c.handleEmojiSelect} onClose={() => setPickerOpen(false)} />
        </div>
      )}
    </div>
  );
}

// The slash-command list over the input while a command is being typed; a
// chosen command replaces the input's text.
function CommandPalette({ c }: { c: ComposerState }) {
  const ignoreClose = useCallback(() => {}, []);
  if (!c.showSlashCommandPalette) return null;
  return (
    <SlashCommandPalette
      inputValue={c.message}
      onSelect={(text) => {
        c.setMessage(text);
        c.inputRef.current?.focus();
      }}
      onClose={ignoreClose}
    />
  );
}

function ThreadComposer({ c, rootId, roomId }: { c: ComposerState; rootId: string; roomId: string }) {
  const { t } = useTranslation();
  useGrowingInput(c);
  return (
    <div className="shrink-0 border-t border-bg-tertiary p-3" data-thread-composer={rootId}>
      <EmojiAutocomplete emoji={c.emojiAutocomplete} custom={c.customEmojiAutocomplete} selectedIdx={c.emojiSelectedIdx} onApply={c.applyRow} />
      <div className="relative flex items-end gap-2 rounded-sm bg-bg-tertiary px-3 py-2">
        <textarea
          ref={c.inputRef}
          rows={1}
          value={c.message}
          disabled={c.isSending}
          placeholder={t('thread.replyInThread')}
          onChange={c.handleChange}
          onKeyDown={c.handleKeyDown}
          style={{ maxHeight: INPUT_MAX_HEIGHT }}
          className="block min-w-0 flex-1 resize-none overflow-y-auto bg-transparent text-sm leading-6 text-text-primary outline-none placeholder:text-text-muted disabled:opacity-60"
          data-thread-input=""
        />
        <CommandPalette c={c} />
        <EmojiButton c={c} roomId={roomId} />
        <button
          type="button"
          title={t('thread.send')}
          aria-label={t('thread.send')}
          disabled={c.message.trim() === '' || c.isSending}
          className="rounded-sm p-1 text-text-muted enabled:hover:text-text-primary disabled:opacity-50"
          onClick={() => void c.handleSend()}
          data-thread-send=""
        >
          <svg viewBox="0 0 20 20" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8}>
            <path d="M3 10 17 3l-4 14-3-6-7-1Z" strokeLinejoin="round" />
          </svg>
        </button>
      </div>
      <SendErrorBar c={c} />
    </div>
  );
}

function RoomComposer({ c, roomId }: { c: ComposerState; roomId: string }) {
  const { t } = useTranslation();
  useGrowingInput(c);
  const fileInput = useRef<HTMLInputElement>(null);
  const zone = useRef<HTMLDivElement>(null);
  const { addPendingFiles } = c;
  useEffect(() => listenForDroppedFiles(() => zone.current, addPendingFiles), [addPendingFiles]);

  const onFilesChosen = (e: ChangeEvent<HTMLInputElement>) => {
    const files = [...(e.target.files ?? [])];
    e.target.value = '';
    if (files.length === 0) return;
    const mb = useCustomizationStore.getState().maxUploadMb;
    if (files[0].size > mb * 1024 * 1024) {
      showAlert(`${t('premium.maxUpload')} ${mb} MB`);
      return;
    }
    c.addPendingFiles(files);
  };

  const above = Boolean(c.replyingTo || c.editingMessage || c.emojiAutocomplete.length > 0 || c.pendingFiles.length > 0);
  return (
    <ComposerDropZone
      isDragOver={c.isDragOver}
      onDragEnter={c.handleDragEnter}
      onDragLeave={c.handleDragLeave}
      onDragOver={c.handleDragOver}
      onDrop={c.handleDrop}
      zoneRef={zone}
    >
      <div data-composer={roomId}>
        <input ref={fileInput} type="file" multiple hidden onChange={onFilesChosen} data-file-input="" />
        {c.replyingTo && (
          <div className="flex items-center gap-2 rounded-t-lg bg-bg-secondary px-3 py-2 text-sm" data-reply-bar="">
            <span className="shrink-0 text-text-muted">{t('chat.replyingTo')}</span>
            <span className="shrink-0 font-semibold text-text-primary">{c.replyingTo.senderName}</span>
            <span className="min-w-0 flex-1 truncate text-text-muted">{c.replyingTo.body}</span>
            <button type="button" aria-label="Cancel reply" className="text-text-muted hover:text-text-primary" onClick={c.handleCancelReply}>
              ×
            </button>
          </div>
        )}
        {c.editingMessage && (
          <div className="flex items-center gap-2 rounded-t-lg bg-bg-secondary px-3 py-2 text-sm" data-edit-bar="">
            <Emoji emoji="✏️" size={16} className="shrink-0" />
            <span className="shrink-0 text-text-muted">{t('chat.editingMessage')}</span>
            <span className="min-w-0 flex-1 truncate text-text-muted">{editableText(c.editingMessage)}</span>
            <button type="button" aria-label="Cancel edit" className="text-text-muted hover:text-text-primary" onClick={c.handleCancelEdit}>
              ×
            </button>
          </div>
        )}
        <EmojiAutocomplete emoji={c.emojiAutocomplete} custom={c.customEmojiAutocomplete} selectedIdx={c.emojiSelectedIdx} onApply={c.applyRow} />
        <PendingUploadsTray
          pendingFiles={c.pendingFiles}
          onRemove={c.removePendingFile}
          onSend={() => void c.handleSendPending()}
          isUploading={c.isUploading}
          uploadProgress={c.uploadProgress}
        />
        <div className={`relative flex items-end gap-2 bg-bg-input px-3 py-2 ${above ? 'rounded-b-lg' : 'rounded-lg'}`}>
          <button
            type="button"
            title={t('chat.uploadFile')}
            disabled={c.isUploading}
            className="text-text-muted hover:text-text-primary disabled:opacity-50"
            onClick={() => fileInput.current?.click()}
            data-upload-button=""
          >
            {c.isUploading ? (
              <span className="inline-block h-5 w-5 animate-spin rounded-full border-2 border-text-muted border-t-transparent" />
            ) : (
              // A drawn plus: the full-width character is a box on a desktop without a CJK font.
              <svg
                viewBox="0 0 20 20"
                className="size-5"
                aria-hidden="true"
                fill="none"
                stroke="currentColor"
                strokeWidth={1.8}
                strokeLinecap="round"
                data-upload-icon=""
              >
                <circle cx={10} cy={10} r={8.25} />
                <path d="M10 6v8M6 10h8" />
              </svg>
            )}
          </button>
          <LiveLocationButton roomId={roomId} />
          <textarea
            ref={c.inputRef}
            rows={1}
            value={c.message}
            disabled={c.isSending}
            placeholder={c.editingMessage ? t('chat.editYourMessage') : t('chat.sendAMessage')}
            onChange={c.handleChange}
            onKeyDown={c.handleKeyDown}
            onPaste={c.handlePaste}
            style={{ maxHeight: INPUT_MAX_HEIGHT }}
            className="block min-w-0 flex-1 resize-none overflow-y-auto bg-transparent leading-6 text-text-primary outline-none placeholder:text-text-muted"
            data-composer-input=""
          />
          <CommandPalette c={c} />
          {c.draftSaved && !c.message.startsWith('/') && (
            <span title={t('chat.draftSaved')} className="text-sm text-text-muted" data-draft-saved="">
              ✎
            </span>
          )}
          <EmojiButton c={c} roomId={roomId} />
        </div>
        <SendErrorBar c={c} />
      </div>
    </ComposerDropZone>
  );
}
