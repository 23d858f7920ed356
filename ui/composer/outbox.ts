// The outbox: every message this client sends goes out through it (composer
// text, replies, edits, thread replies, the offline queue, uploads and
// location), so every sender follows one rule for the library's local echo.
// While a send is pending the library shows its echo marked as sending; when
// the send fails, the echo is taken out of the room, so no unsent copy is
// left that looks sent, and a retry (a new send) cannot show it twice. The
// caller gets the error and decides what the user sees (error bar, queue,
// text put back).

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import { EventStatus } from 'matrix-js-sdk';
import { getClient, sendRoomMessage } from './seams';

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
    cancelUnsentEcho(client, roomId, err);
    throw err;
  }
}

/** Sends an "m.room.message" with the given content through the outbox. */
export function outboxSendMessage(client: MatrixClient, roomId: string, content: Record<string, unknown>): Promise<{ event_id: string }> {
  return outboxSend(client, roomId, () => sendRoomMessage(client, roomId, content));
}

/** A reply into a thread, sent through the outbox; fails without a client. */
export async function sendThreadMessage(roomId: string, content: Record<string, unknown>): Promise<{ event_id: string }> {
  const client = getClient();
  if (!client) throw new Error('Matrix client not available.');
  return outboxSendMessage(client, roomId, content);
}
