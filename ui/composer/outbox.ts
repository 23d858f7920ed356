// The outbox: every message this client sends goes out through it (composer
// text, replies, edits, thread replies, the offline queue, uploads and
// location), so every sender follows one rule for the library's local echo.
// While a send is pending its echo shows marked as sending; when the send
// fails, the echo is taken out of the room, so no unsent copy is left that
// looks sent, and a retry is always a new send through here, which cannot
// show it twice. Every sender shows a failure with `sendFailureText` and
// keeps what was sent: the composer puts the text back with Retry (or queues
// it while offline), the tray keeps the file with its error, the queue keeps
// the item, the location button shows the error.

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import { EventStatus } from 'matrix-js-sdk';
import { sendRoomMessage } from '@/sync';

/** Takes the library's local echo of a send that failed out of the room. */
export function cancelUnsentEcho(client: MatrixClient, roomId: string, err: unknown): void {
  const room = client.getRoom(roomId);
  if (!room) return;
  const tagged = (err as { event?: MatrixEvent } | null)?.event;
  const failed = (e: MatrixEvent) => e.status === EventStatus.NOT_SENT && (e === tagged || e.error === err);
  // A thread reply's echo lives in its thread's timeline, not the room's.
  const timelines = [room.getLiveTimeline(), ...room.getThreads().map((t) => t.liveTimeline)];
  const echoes = new Set(timelines.flatMap((tl) => tl.getEvents().filter(failed)));
  for (const e of echoes) {
    try {
      client.cancelPendingEvent(e);
    } catch (cancelErr) {
      console.warn('Failed to cancel unsent message:', cancelErr);
    }
  }
}

/** Runs one send; when it fails, its local echo is cancelled and the error passed on. */
export async function outboxSend<T>(client: MatrixClient, roomId: string, send: () => Promise<T>): Promise<T> {
  try {
    return await send();
  } catch (err) {
    // The send's own error is what the caller sees, whatever befalls the echo.
    try {
      cancelUnsentEcho(client, roomId, err);
    } catch (cancelErr) {
      console.warn('Failed to cancel unsent message:', cancelErr);
    }
    throw err;
  }
}

/** Sends an "m.room.message" with the given content through the outbox. */
export function outboxSendMessage(client: MatrixClient, roomId: string, content: Record<string, unknown>): Promise<{ event_id: string }> {
  return outboxSend(client, roomId, () => sendRoomMessage(client, roomId, content));
}

const FAILURE_TEXT_MAX = 300;

/**
 * What the user is shown of a failed send: the server's own reason when it
 * gave one (or its error code), else the error's message, else the fallback.
 * A server's text is put on one line and cut to a bounded length.
 */
export function sendFailureText(err: unknown, fallback = 'Failed to send message'): string {
  const data = (err as { data?: { error?: unknown; errcode?: unknown } } | null)?.data;
  const reason =
    typeof data?.error === 'string' && data.error.trim() ? data.error : typeof data?.errcode === 'string' && data.errcode ? data.errcode : null;
  if (reason !== null) {
    const line = reason.replace(/\s+/g, ' ').trim();
    return line.length > FAILURE_TEXT_MAX ? `${line.slice(0, FAILURE_TEXT_MAX)}…` : line;
  }
  return err instanceof Error && err.message ? err.message : fallback;
}
