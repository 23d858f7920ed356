// Sending what the input holds: the payload it asks for (text, reply, edit
// or thread reply) goes out through the outbox; offline it goes into the
// offline queue instead; a failure online puts the text back, shows the
// error bar and keeps the payload for Retry.

import { useCallback, useEffect, useRef, useState, type Dispatch, type RefObject, type SetStateAction } from 'react';
import { clearTargetIf, useComposerStore, type ComposerTargets } from './composer-store';
import type { SendPayload, ThreadTarget } from './types';
import { sendPayload } from './send';
import { useOfflineQueueStore, windowIsOnline } from './offline-queue-store';
import { sendFailureText } from './outbox';

/** The payload the input asks for, or null when it is blank. */
export function buildPayload(text: string, targets: ComposerTargets, thread?: ThreadTarget | null): SendPayload | null {
  const body = text.trim();
  if (!body) return null;
  if (thread) return { kind: 'thread', body, thread: { ...thread } };
  if (targets.editingMessage) return { kind: 'edit', body, original: targets.editingMessage };
  if (targets.replyingTo) return { kind: 'reply', body, replyTo: targets.replyingTo };
  return { kind: 'text', body };
}

/** Puts a payload that could not go out into the offline queue, whatever its kind. */
function queueOffline(room: string, payload: SendPayload): void {
  const queue = useOfflineQueueStore.getState();
  if (payload.kind === 'text') queue.addToQueue(room, payload.body);
  else if (payload.kind === 'thread')
    queue.addThreadReply(room, payload.thread.rootId, payload.thread.lastEventId ?? payload.thread.rootId, payload.body);
  else if (payload.kind === 'reply') {
    queue.addReply(room, payload.replyTo.eventId, payload.body);
    clearTargetIf('reply', payload.replyTo);
  } else queue.addEdit(room, payload.original.eventId, payload.body);
}

export interface SendContext {
  /** The room the composer shows now. */
  roomRef: RefObject<string>;
  message: string;
  setMessage: Dispatch<SetStateAction<string>>;
  inputRef: RefObject<HTMLTextAreaElement | null>;
  inThread: boolean;
  thread(): ThreadTarget | null | undefined;
  /** Called as the send starts (the typing notice ends). */
  starting(): void;
  /** Called after each successful send. */
  sent(): void;
}

export function useSend({ roomRef, message, setMessage, inputRef, inThread, thread, starting, sent }: SendContext) {
  const [isSending, setIsSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [failedPayload, setFailedPayload] = useState<SendPayload | null>(null);

  // The input was disabled while sending, which took its focus: give it back.
  const wasSending = useRef(false);
  useEffect(() => {
    if (wasSending.current && !isSending) inputRef.current?.focus();
    wasSending.current = isSending;
  }, [inputRef, isSending]);

  const handleSend = useCallback(
    async (retry?: SendPayload) => {
      const room = roomRef.current;
      const payload = retry ?? buildPayload(message, useComposerStore.getState(), thread());
      if (!payload) return;
      setIsSending(true);
      setSendError(null);
      setFailedPayload(null);
      setMessage('');
      // An edit started from the input keeps the room's draft (the text typed
      // before the edit began) and gives it back once the edit is on its way.
      const editFromInput = !retry && payload.kind === 'edit';
      const draftBack = () => {
        const store = useComposerStore.getState();
        if (editFromInput && roomRef.current === room && !store.editingMessage) setMessage(store.getDraft(room));
      };
      if (!inThread && !editFromInput) useComposerStore.getState().clearDraft(room);
      starting();
      try {
        await sendPayload(room, payload);
        sent();
        draftBack();
      } catch (err) {
        console.error('Failed to send message:', err);
        if (!windowIsOnline()) {
          // Offline: the text is sent when the window is online again.
          queueOffline(room, payload);
          draftBack();
        } else {
          setSendError(sendFailureText(err));
          setFailedPayload(payload);
          setMessage(payload.body);
          if (payload.kind === 'reply') clearTargetIf('reply', payload.replyTo);
          if (payload.kind === 'edit') clearTargetIf('edit', payload.original);
          if (!inThread) useComposerStore.getState().clearDraft(room);
        }
      } finally {
        setIsSending(false);
      }
    },
    [message, roomRef, setMessage, inThread, thread, starting, sent],
  );

  return { isSending, sendError, setSendError, failedPayload, setFailedPayload, handleSend };
}
