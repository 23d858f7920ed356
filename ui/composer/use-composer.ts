// The composer's state and actions, one instance per composer, bound to the
// room it shows: the input, sending with its error bar and Retry, drafts,
// typing notices, the reply and edit targets, the shortcode autocomplete and
// the pending attachments. In thread mode the same composer writes replies
// into one thread: it keeps no draft and leaves the room's reply and edit
// targets to the room's composer; the offline queue, the outbox's rule for
// local echoes, the error bar and Retry are the same.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type { ChangeEvent, ClipboardEvent, DragEvent, KeyboardEvent } from 'react';
import type { CustomEmoji } from '@/sync/types';
import { clearTargetIf, composerLink, type ComposerTargets } from './composer-link';
import type { PendingFile, SendPayload, ThreadTarget } from './types';
import { sendPayload } from './send';
import { useOfflineQueueStore } from './offline-queue-store';
import { getClient, usablePacksOf, useCustomizationStore, useEmojiPackStore, useSettingsStore, windowIsOnline } from './seams';
import { applyShortcode, searchShortcodeEmoji, shortcodeQuery, showsSlashPalette } from './logic/shortcodes';
import type { ShortcodeEmoji } from './logic/emoji-data';
import { uploadAndPost } from './uploads';
import { sendFailureText } from './outbox';
import { setThreadDraft, threadDraft } from './thread-drafts';
import { stripReplyFallback } from './logic/content';
import type { TargetMessage } from './types';

export const TYPING_IDLE_MS = 5_000;
export const TYPING_TIMEOUT_MS = 30_000;
export const DRAFT_DELAY_MS = 800;
export const DRAFT_MARK_MS = 1_500;

/** The payload the input asks for, or null when it is blank. */
export function buildPayload(text: string, targets: ComposerTargets, thread?: ThreadTarget | null): SendPayload | null {
  const body = text.trim();
  if (!body) return null;
  if (thread) return { kind: 'thread', body, thread: { ...thread } };
  if (targets.editingMessage) return { kind: 'edit', body, original: targets.editingMessage };
  if (targets.replyingTo) return { kind: 'reply', body, replyTo: targets.replyingTo };
  return { kind: 'text', body };
}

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

function limitBytes(): number {
  return useCustomizationStore.getState().maxUploadMb * 1024 * 1024;
}

let nextPendingId = 1;

function withPreview(file: File): PendingFile {
  return { id: nextPendingId++, file, previewUrl: file.type.startsWith('image/') ? URL.createObjectURL(file) : null };
}

const revoke = (p: PendingFile) => {
  if (p.previewUrl) URL.revokeObjectURL(p.previewUrl);
};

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
  const link = composerLink();
  const targets = link.useTargets();
  // The mode is fixed for a composer's life.
  const inThread = useRef(Boolean(options.thread)).current;
  const replyingTo = inThread ? null : targets.replyingTo;
  const editingMessage = inThread ? null : targets.editingMessage;
  const optionsRef = useRef(options);
  optionsRef.current = options;
  const threadRoot = options.thread?.rootId ?? null;
  const [message, setMessage] = useState(() => (inThread && threadRoot ? threadDraft(roomId, threadRoot) : ''));
  const [isSending, setIsSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [failedPayload, setFailedPayload] = useState<SendPayload | null>(null);
  const [draftSaved, setDraftSaved] = useState(false);
  const inputRef = useRef<HTMLTextAreaElement | null>(null);

  // The room the composer shows now, for callbacks that outlive a render.
  const roomRef = useRef(roomId);
  roomRef.current = roomId;

  // --- typing notices ---------------------------------------------------------
  const typing = useRef<{ on: boolean; roomId: string | null }>({ on: false, roomId: null });
  const idleTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const setTyping = useCallback((on: boolean, room: string) => {
    const client = getClient();
    if (!client || typing.current.on === on) return;
    const target = on ? room : (typing.current.roomId ?? room);
    typing.current = { on, roomId: on ? room : typing.current.roomId };
    client.sendTyping(target, on, on ? TYPING_TIMEOUT_MS : 0).catch(() => {});
  }, []);

  const stopTyping = useCallback(() => {
    if (idleTimer.current) clearTimeout(idleTimer.current);
    idleTimer.current = null;
    if (typing.current.on) setTyping(false, typing.current.roomId ?? roomRef.current);
  }, [setTyping]);

  // Another room, or the composer going away, ends the notice where it began.
  useEffect(() => () => stopTyping(), [roomId, stopTyping]);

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
    if (previous !== null && previous !== roomId) {
      // A target belongs to the room it was picked in: an edit must never
      // land in another room.
      const t = link.getTargets();
      if (t.editingMessage) link.setEditingMessage(null);
      if (t.replyingTo) link.setReplyingTo(null);
    }
    if (!link.getTargets().editingMessage) setMessage(link.getDraft(roomId));
    setSendError(null);
    setFailedPayload(null);
  }, [roomId, link, inThread]);

  // The input was disabled while sending, which took its focus: give it back.
  const wasSending = useRef(false);
  useEffect(() => {
    if (wasSending.current && !isSending) inputRef.current?.focus();
    wasSending.current = isSending;
  }, [isSending]);

  // --- edit target --------------------------------------------------------------
  const editId = editingMessage?.eventId ?? null;
  useEffect(() => {
    const target = link.getTargets().editingMessage;
    if (!target || inThread) return;
    setMessage(editableText(target));
    inputRef.current?.focus();
  }, [editId, link, inThread]);

  // --- drafts -------------------------------------------------------------------
  useEffect(() => {
    if (!message || editingMessage || inThread) return;
    let mark: ReturnType<typeof setTimeout> | null = null;
    const save = setTimeout(() => {
      link.setDraft(roomId, message);
      setDraftSaved(true);
      mark = setTimeout(() => setDraftSaved(false), DRAFT_MARK_MS);
    }, DRAFT_DELAY_MS);
    return () => {
      clearTimeout(save);
      if (mark) clearTimeout(mark);
    };
  }, [message, roomId, editingMessage, link, inThread]);

  // A thread's unsent text outlives the panel: closing it loses nothing.
  useEffect(() => {
    if (inThread && threadRoot) setThreadDraft(roomId, threadRoot, message);
  }, [message, roomId, threadRoot, inThread]);

  // --- autocomplete -------------------------------------------------------------
  const query = shortcodeQuery(message);
  const packs = useEmojiPackStore((s) => usablePacksOf(s, roomId));
  const userPack = useEmojiPackStore((s) => s.userPack);
  const [dismissedFor, setDismissedFor] = useState<string | null>(null);
  const emojiAutocomplete: ShortcodeEmoji[] = useMemo(() => (query ? searchShortcodeEmoji(query) : []), [query]);
  const customEmojiAutocomplete: { shortcode: string; mxcUrl: string }[] = useMemo(() => {
    void packs;
    void userPack;
    if (!query) return [];
    return useEmojiPackStore
      .getState()
      .searchCustomEmoji(roomId, query)
      .map((e: CustomEmoji) => ({ shortcode: e.shortcode, mxcUrl: e.url }));
  }, [query, roomId, packs, userPack]);
  const [emojiSelectedIdx, setEmojiSelectedIdx] = useState(0);
  useEffect(() => setEmojiSelectedIdx(0), [query, roomId, packs, userPack]);
  const listOpen = dismissedFor !== message && (emojiAutocomplete.length > 0 || customEmojiAutocomplete.length > 0);
  const rowCount = listOpen ? customEmojiAutocomplete.length + emojiAutocomplete.length : 0;

  const applyEmoji = useCallback((replacement: string) => {
    setMessage((m) => applyShortcode(m, replacement));
    inputRef.current?.focus();
  }, []);

  const applyRow = (idx: number) => {
    const custom = customEmojiAutocomplete[idx];
    if (custom) applyEmoji(`:${custom.shortcode}:`);
    else {
      const builtIn = emojiAutocomplete[idx - customEmojiAutocomplete.length];
      if (builtIn) applyEmoji(builtIn.emoji);
    }
  };

  // --- sending ------------------------------------------------------------------
  const handleSend = useCallback(
    async (retry?: SendPayload) => {
      const room = roomRef.current;
      const payload = retry ?? buildPayload(message, link.getTargets(), optionsRef.current.thread);
      if (!payload) return;
      setIsSending(true);
      setSendError(null);
      setFailedPayload(null);
      setMessage('');
      if (!inThread) link.clearDraft(room);
      stopTyping();
      try {
        await sendPayload(link, room, payload);
        optionsRef.current.onSent?.();
      } catch (err) {
        console.error('Failed to send message:', err);
        if (!windowIsOnline()) {
          // Offline: the text goes into the queue, whatever its kind, and is
          // sent when the window is online again.
          const queue = useOfflineQueueStore.getState();
          if (payload.kind === 'text') queue.addToQueue(room, payload.body);
          else if (payload.kind === 'thread')
            queue.addThreadReply(room, payload.thread.rootId, payload.thread.lastEventId ?? payload.thread.rootId, payload.body);
          else if (payload.kind === 'reply') {
            queue.addReply(room, payload.replyTo.eventId, payload.body);
            clearTargetIf(link, 'reply', payload.replyTo);
          } else queue.addEdit(room, payload.original.eventId, payload.body);
        } else {
          setSendError(sendFailureText(err));
          setFailedPayload(payload);
          setMessage(payload.body);
          if (payload.kind === 'reply') clearTargetIf(link, 'reply', payload.replyTo);
          if (payload.kind === 'edit') clearTargetIf(link, 'edit', payload.original);
          if (!inThread) link.clearDraft(room);
        }
      } finally {
        setIsSending(false);
      }
    },
    [message, link, stopTyping, inThread],
  );

  const handleChange = useCallback(
    (e: ChangeEvent<HTMLTextAreaElement> | { target: { value: string } }) => {
      const value = e.target.value;
      setMessage(value);
      if (!inThread && link.getTargets().editingMessage) return;
      if (!useSettingsStore.getState().sendTypingIndicators) return;
      if (idleTimer.current) clearTimeout(idleTimer.current);
      idleTimer.current = null;
      if (value) {
        setTyping(true, roomRef.current);
        idleTimer.current = setTimeout(() => {
          idleTimer.current = null;
          setTyping(false, roomRef.current);
        }, TYPING_IDLE_MS);
      } else setTyping(false, roomRef.current);
    },
    [link, setTyping, inThread],
  );

  const handleCancelReply = useCallback(() => {
    link.setReplyingTo(null);
    inputRef.current?.focus();
  }, [link]);

  const handleCancelEdit = useCallback(() => {
    link.setEditingMessage(null);
    setMessage('');
    inputRef.current?.focus();
  }, [link]);

  const handleKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (listOpen && rowCount > 0) {
      if (e.key === 'ArrowUp') {
        e.preventDefault();
        setEmojiSelectedIdx((i) => (i <= 0 ? rowCount - 1 : i - 1));
        return;
      }
      if (e.key === 'ArrowDown') {
        e.preventDefault();
        setEmojiSelectedIdx((i) => (i >= rowCount - 1 ? 0 : i + 1));
        return;
      }
      if (e.key === 'Tab' || (e.key === 'Enter' && !e.shiftKey)) {
        e.preventDefault();
        applyRow(Math.min(emojiSelectedIdx, rowCount - 1));
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setDismissedFor(message);
        return;
      }
    }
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
      const t = link.getTargets();
      if (t.editingMessage) {
        link.setEditingMessage(null);
        setMessage(link.getDraft(roomRef.current));
      } else if (t.replyingTo) handleCancelReply();
    }
  };

  const handleEmojiSelect = useCallback((text: string) => setMessage((m) => m + text), []);

  // --- attachments --------------------------------------------------------------
  const [pendingFiles, setPendingFiles] = useState<PendingFile[]>([]);
  const [isUploading, setIsUploading] = useState(false);
  const [uploadProgress, setUploadProgress] = useState('');
  const [isDragOver, setIsDragOver] = useState(false);
  const dragDepth = useRef(0);
  // The tray as the upload run sees it: every change goes through updateTray,
  // so a run reads files added or removed while it awaits an upload.
  const pendingRef = useRef(pendingFiles);
  const updateTray = useCallback((change: (list: PendingFile[]) => PendingFile[]) => {
    pendingRef.current = change(pendingRef.current);
    setPendingFiles(pendingRef.current);
  }, []);
  // The file whose upload runs now, to cancel it when it leaves the tray.
  const uploading = useRef<{ id: number; abort: AbortController } | null>(null);
  const running = useRef(false);
  useEffect(
    () => () => {
      uploading.current?.abort.abort();
      pendingRef.current.forEach(revoke);
    },
    [],
  );

  const addPendingFiles = useCallback(
    (files: Iterable<File>) => {
      const added = [...files].map(withPreview);
      if (added.length) updateTray((list) => [...list, ...added]);
    },
    [updateTray],
  );

  const removePendingFile = useCallback(
    (index: number) => {
      const gone = pendingRef.current[index];
      if (!gone) return;
      revoke(gone);
      if (uploading.current?.id === gone.id) uploading.current.abort.abort();
      updateTray((list) => list.filter((p) => p.id !== gone.id));
    },
    [updateTray],
  );

  const handleFileUpload = useCallback(
    (file: File) => {
      const limit = limitBytes();
      if (file.size > limit) {
        window.alert(`Max upload ${useCustomizationStore.getState().maxUploadMb} MB`);
        return;
      }
      addPendingFiles([file]);
    },
    [addPendingFiles],
  );

  // Sends the tray's files one by one, in order, including those added while
  // the run goes on; a file removed meanwhile is skipped, or its upload
  // cancelled. A failure stops the run: the failed file keeps its error and
  // it and the files after it wait for the next press of the send tile.
  const handleSendPending = useCallback(async () => {
    if (running.current || pendingRef.current.length === 0) return;
    running.current = true;
    setIsUploading(true);
    const room = roomRef.current;
    const client = getClient();
    const tried = new Set<number>();
    const drop = (entry: PendingFile) => {
      revoke(entry);
      updateTray((list) => list.filter((p) => p.id !== entry.id));
    };
    try {
      for (;;) {
        const waiting = pendingRef.current.filter((p) => !tried.has(p.id));
        const entry = waiting[0];
        if (!entry) break;
        tried.add(entry.id);
        setUploadProgress(`Uploading ${tried.size}/${tried.size + waiting.length - 1}...`);
        if (!client) {
          drop(entry);
          continue;
        }
        if (entry.file.size > limitBytes()) {
          window.alert(`Max upload ${useCustomizationStore.getState().maxUploadMb} MB`);
          drop(entry);
          continue;
        }
        const abort = new AbortController();
        uploading.current = { id: entry.id, abort };
        try {
          await uploadAndPost(client, room, entry.file, abort.signal);
          drop(entry);
        } catch (err) {
          // Removed from the tray while it went up: nothing was posted.
          if (abort.signal.aborted) continue;
          console.error('Failed to upload files:', err);
          const error = sendFailureText(err, '');
          updateTray((list) => list.map((p) => (p.id === entry.id ? { ...p, error } : p.error === undefined ? p : { ...p, error: undefined })));
          break;
        } finally {
          uploading.current = null;
        }
      }
    } finally {
      running.current = false;
      setIsUploading(false);
      setUploadProgress('');
    }
  }, [updateTray]);

  const handlePaste = useCallback(
    (e: ClipboardEvent<HTMLTextAreaElement>) => {
      const item = [...e.clipboardData.items].find((it) => it.type.startsWith('image/'));
      const file = item?.getAsFile();
      if (!file) return;
      e.preventDefault();
      handleFileUpload(file);
    },
    [handleFileUpload],
  );

  const hasFiles = (e: DragEvent) => [...(e.dataTransfer?.types ?? [])].includes('Files');
  const handleDragEnter = useCallback((e: DragEvent) => {
    e.preventDefault();
    dragDepth.current += 1;
    if (hasFiles(e)) setIsDragOver(true);
  }, []);
  const handleDragLeave = useCallback((e: DragEvent) => {
    e.preventDefault();
    dragDepth.current -= 1;
    if (dragDepth.current <= 0) {
      dragDepth.current = 0;
      setIsDragOver(false);
    }
  }, []);
  const handleDragOver = useCallback((e: DragEvent) => e.preventDefault(), []);
  const handleDrop = useCallback(
    (e: DragEvent) => {
      e.preventDefault();
      dragDepth.current = 0;
      setIsDragOver(false);
      addPendingFiles(e.dataTransfer?.files ?? []);
    },
    [addPendingFiles],
  );

  return {
    message,
    setMessage,
    replyingTo,
    editingMessage,
    isSending,
    sendError,
    setSendError,
    failedPayload,
    setFailedPayload,
    draftSaved,
    pendingFiles,
    isUploading,
    uploadProgress,
    isDragOver,
    emojiAutocomplete: listOpen ? emojiAutocomplete : [],
    customEmojiAutocomplete: listOpen ? customEmojiAutocomplete : [],
    emojiSelectedIdx,
    showSlashCommandPalette: showsSlashPalette(message),
    inputRef,
    handleChange,
    handleKeyDown,
    handleSend,
    handlePaste,
    handleCancelReply,
    handleCancelEdit,
    handleEmojiSelect,
    applyEmoji,
    applyRow,
    handleSendPending,
    removePendingFile,
    addPendingFiles,
    handleFileUpload,
    handleDrop,
    handleDragOver,
    handleDragEnter,
    handleDragLeave,
  };
}

export type Composer = ReturnType<typeof useComposer>;
