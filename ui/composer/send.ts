// Sending one composer payload: plain text, a reply with its quoted
// fallbacks, an edit that changes the shown row at once, or a reply in a
// thread.

import type { SendPayload } from './types';
import { clearTargetIf } from './composer-store';
import { editContent, replyContent, threadContent } from './logic/content';
import { getClient } from '@/session';
import { updateRow } from './seams';
import { outboxSend, outboxSendMessage } from './outbox';

/** Sends a payload to the room; fails when the send fails (an edit's row is set back first). */
export async function sendPayload(roomId: string, payload: SendPayload): Promise<void> {
  const client = getClient();
  if (!client) throw new Error('Matrix client not available.');
  switch (payload.kind) {
    case 'text':
      await outboxSend(client, roomId, () => client.sendTextMessage(roomId, payload.body));
      return;
    case 'edit': {
      const target = payload.original;
      updateRow(target.roomId, target.eventId, { body: payload.body, formattedBody: null, isEdited: true });
      clearTargetIf('edit', target);
      try {
        await outboxSendMessage(client, roomId, editContent(target.eventId, payload.body));
      } catch (err) {
        updateRow(target.roomId, target.eventId, { body: target.body, formattedBody: target.formattedBody, isEdited: target.isEdited });
        throw err;
      }
      return;
    }
    case 'reply':
      await outboxSendMessage(client, roomId, replyContent(payload.replyTo, payload.body));
      clearTargetIf('reply', payload.replyTo);
      return;
    case 'thread':
      await outboxSendMessage(client, roomId, threadContent(payload.body, payload.thread.rootId, payload.thread.lastEventId));
      return;
  }
}
