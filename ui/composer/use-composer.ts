// The composer's state and actions, one instance per composer, bound to the
// room it shows: the input, the reply and edit targets and the room switch
// here; typing notices (use-typing-notice), drafts (use-draft), the shortcode
// autocomplete (use-shortcodes), sending with its error bar and Retry
// (use-send) and the pending attachments (use-pending-files) in hooks of
// their own. In thread mode the same composer writes replies into one
// thread: it keeps no draft and leaves the room's reply and edit targets to
// the room's composer; the offline queue, the outbox's rule for local echoes,
// the error bar and Retry are the same.

import { useCallback, useEffect, useRef, useState } from 'react';
import type { ChangeEvent, KeyboardEvent } from 'react';
import { useComposerStore } from './composer-store';
import type { TargetMessage, ThreadTarget } from './types';
import { getClient } from '@/session';
import { showsSlashPalette } from './logic/shortcodes';
import { threadDraft } from './thread-drafts';
import { stripReplyFallback } from './logic/content';
import { useTypingNotice } from './use-typing-notice';
import { useDraft } from './use-draft';
import { useShortcodes } from './use-shortcodes';
import { useSend } from './use-send';
import { usePendingFiles } from './use-pending-files';

export { TYPING_IDLE_MS, TYPING_TIMEOUT_MS } from './use-typing-notice';
export { DRAFT_MARK_DELAY_MS, DRAFT_MARK_MS } from './use-draft';
export { buildPayload } from './use-send';

const hasReplyRelation = (content: unknown): boolean => {
  const rel = content && typeof content === 'object' ? (content as Record<string, unknown>)['m.relates_to'] : null;
  const inReplyTo = rel && typeof rel === 'object' ? (rel as Record<string, unknown>)['m.in_reply_to'] : null;
  return Boolean(inReplyTo && typeof inReplyTo === 'object');
};

/** Whether the message is a reply: its row quotes an event, or its event says so. */
function isReplyTarget(target: TargetMessage): boolean {
  if (target.replyToEvent) return true;
  try {
    const event = getClient()?.getRoom(target.roomId)?.findEventById(target.eventId);
    return Boolean(event && (hasReplyRelation(event.getContent()) || hasReplyRelation(event.getWireContent())));
  } catch {
    return false;
  }
}

/**
 * The text an edit starts from: the message's body with its line breaks, and
 * for a reply without the quoted fallback (the reply relation stays on the
 * original event, so the edit need not repeat it).
 */
export function editableText(target: TargetMessage): string {
  return isReplyTarget(target) ? stripReplyFallback(target.body) : target.body;
}

export interface ComposerOptions {
  /** Thread mode: the thread the composer's replies go into. */
  thread?: ThreadTarget | null;
  /** Called after each successful send. */
  onSent?(): void;
  /** Thread mode: Escape with nothing else to end calls this (closing the thread). */
  onEscape?(): void;
}

const NO_OPTIONS: ComposerOptions = {};

export function useComposer(roomId: string, options: ComposerOptions = NO_OPTIONS) {
  const storedReply = useComposerStore((s) => s.replyingTo);
  const storedEdit = useComposerStore((s) => s.editingMessage);
  // The mode is fixed for a composer's life.
  const inThread = useRef(Boolean(options.thread)).current;
  const replyingTo = inThread ? null : storedReply;
  const editingMessage = inThread ? null : storedEdit;
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const threadRoot = options.thread?.rootId ?? null;
  const [message, setMessage] = useState(() => (inThread && threadRoot ? threadDraft(roomId, threadRoot) : ''));
  const inputRef = useRef<HTMLTextAreaElement | null>(null);

  // The room the composer shows now, for callbacks that outlive a render.
  const roomRef = useRef(roomId);
  roomRef.current = roomId;

  const typing = useTypingNotice(roomId, roomRef);
  const shortcodes = useShortcodes(roomId, message, setMessage, inputRef);
  const thread = useCallback(() => optionsRef.current.thread, []);
  const sent = useCallback(() => optionsRef.current.onSent?.(), []);
  const send = useSend({ roomRef, message, setMessage, inputRef, inThread, thread, starting: typing.stop, sent });
  const files = usePendingFiles(roomRef);
  const { setSendError, setFailedPayload, handleSend } = send;
  const draftSaved = useDraft({ roomId, message, editing: editingMessage !== null, sending: send.isSending, threadRoot, inThread });

  // --- room switch: targets and drafts -----------------------------------------
  const shownRoom = useRef<string | null>(null);
  useEffect(() => {
    const previous = shownRoom.current;
    shownRoom.current = roomId;
    if (inThread) {
      setSendError(null);
      setFailedPayload(null);
      return;
    }
    const store = useComposerStore.getState();
    if (previous !== null && previous !== roomId) {
      // A target belongs to the room it was picked in: an edit must never
      // land in another room.
      store.cancelEdit();
      store.cancelReply();
    }
    if (!useComposerStore.getState().editingMessage) setMessage(store.getDraft(roomId));
    setSendError(null);
    setFailedPayload(null);
  }, [roomId, inThread, setSendError, setFailedPayload]);

  // --- edit target --------------------------------------------------------------
  const editId = editingMessage?.eventId ?? null;
  useEffect(() => {
    const target = useComposerStore.getState().editingMessage;
    if (!target || inThread) return;
    setMessage(editableText(target));
  }, [editId, inThread]);

  // A reply or edit picked from a message hands the input the focus (the
  // button pressed would keep it otherwise), once its text is in place.
  const focusRequests = useComposerStore((s) => s.focusRequests);
  useEffect(() => {
    if (inThread || focusRequests === 0) return;
    inputRef.current?.focus();
  }, [focusRequests, inThread]);

  // --- input --------------------------------------------------------------------
  const { typed } = typing;
  const handleChange = useCallback(
    (e: ChangeEvent<HTMLTextAreaElement> | { target: { value: string } }) => {
      const value = e.target.value;
      setMessage(value);
      if (!inThread && useComposerStore.getState().editingMessage) return;
      typed(value);
    },
    [typed, inThread],
  );

  const handleCancelReply = useCallback(() => {
    useComposerStore.getState().cancelReply();
    inputRef.current?.focus();
  }, []);

  // An edit ends with the room's draft back in the input: what the user had
  // typed before the edit began.
  const endEdit = useCallback(() => {
    const store = useComposerStore.getState();
    store.cancelEdit();
    setMessage(store.getDraft(roomRef.current));
  }, []);

  const handleCancelEdit = useCallback(() => {
    endEdit();
    inputRef.current?.focus();
  }, [endEdit]);

  const handleKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (shortcodes.handleKey(e)) return;
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      void handleSend();
      return;
    }
    if (e.key === 'Escape') {
      if (inThread) {
        optionsRef.current.onEscape?.();
        return;
      }
      const store = useComposerStore.getState();
      if (store.editingMessage) endEdit();
      else if (store.replyingTo) handleCancelReply();
    }
  };

  const handleEmojiSelect = useCallback((text: string) => setMessage((m) => m + text), []);

  return {
    message,
    setMessage,
    replyingTo,
    editingMessage,
    isSending: send.isSending,
    sendError: send.sendError,
    setSendError,
    failedPayload: send.failedPayload,
    setFailedPayload,
    draftSaved,
    pendingFiles: files.pendingFiles,
    isUploading: files.isUploading,
    uploadProgress: files.uploadProgress,
    isDragOver: files.isDragOver,
    emojiAutocomplete: shortcodes.emojiAutocomplete,
    customEmojiAutocomplete: shortcodes.customEmojiAutocomplete,
    emojiSelectedIdx: shortcodes.emojiSelectedIdx,
    showSlashCommandPalette: showsSlashPalette(message),
    inputRef,
    handleChange,
    handleKeyDown,
    handleSend,
    handlePaste: files.handlePaste,
    handleCancelReply,
    handleCancelEdit,
    handleEmojiSelect,
    applyEmoji: shortcodes.applyEmoji,
    applyRow: shortcodes.applyRow,
    handleSendPending: files.handleSendPending,
    removePendingFile: files.removePendingFile,
    addPendingFiles: files.addPendingFiles,
    handleFileUpload: files.handleFileUpload,
    handleDrop: files.handleDrop,
    handleDragOver: files.handleDragOver,
    handleDragEnter: files.handleDragEnter,
    handleDragLeave: files.handleDragLeave,
  };
}

export type Composer = ReturnType<typeof useComposer>;
