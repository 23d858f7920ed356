// Sending one composer payload: plain text, a reply with its quoted
// fallbacks, or an edit that changes the shown row at once.

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import { EventStatus } from 'matrix-js-sdk';
import type { SendPayload } from './types';
import { clearTargetIf, type ComposerLink } from './composer-link';
import { editContent, replyContent } from './logic/content';
import { getClient, sendRoomMessage } from './seams';

/**
 * Takes the library's local echo of a send that failed out of the room, so no
 * unsent ghost row stays behind (the composer offers its own Retry).
 */
export function cancelUnsentEcho(client: MatrixClient, roomId: string, err: unknown): void {
  const room = client.getRoom(roomId);
  if (!room) return;
  const tagged = (err as { event?: MatrixEvent } | null)?.event;
  const echoes = room
    .getLiveTimeline()
    .getEvents()
    .filter((e) => e.status === EventStatus.NOT_SENT && (e === tagged || e.error === err));
  for (const e of echoes) {
    try {
      client.cancelPendingEvent(e);
    } catch (cancelErr) {
      console.warn('Failed to cancel unsent message:', cancelErr);
    }
  }
}

async function guarded<T>(client: MatrixClient, roomId: string, send: () => Promise<T>): Promise<T> {
  try {
    return await send();
  } catch (err) {
    cancelUnsentEcho(client, roomId, err);
    throw err;
  }
}

/** Sends a payload to the room; fails when the send fails (an edit's row is set back first). */
export async function sendPayload(link: ComposerLink, roomId: string, payload: SendPayload): Promise<void> {
  const client = getClient();
  if (!client) throw new Error('Matrix client not available.');
  switch (payload.kind) {
    case 'text':
      await guarded(client, roomId, () => client.sendTextMessage(roomId, payload.body));
      return;
    case 'edit': {
      const target = payload.original;
      link.updateMessage(target.roomId, target.eventId, { body: payload.body, formattedBody: null, isEdited: true });
      clearTargetIf(link, 'edit', target);
      try {
        await guarded(client, roomId, () => sendRoomMessage(client, roomId, editContent(target.eventId, payload.body)));
      } catch (err) {
        link.updateMessage(target.roomId, target.eventId, { body: target.body, formattedBody: target.formattedBody, isEdited: target.isEdited });
        throw err;
      }
      return;
    }
    case 'reply':
      await guarded(client, roomId, () => sendRoomMessage(client, roomId, replyContent(payload.replyTo, payload.body)));
      clearTargetIf(link, 'reply', payload.replyTo);
      return;
  }
}
