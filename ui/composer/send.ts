// Sending one composer payload: plain text, a reply with its quoted
// fallbacks, an edit, or a reply in a thread. The shown rows follow the
// library's local echo of each send (an edit's row shows the new text at
// once, and the old one again when the send fails and the outbox takes the
// echo out): the composer never changes a row itself.

import type { SendPayload } from './types';
import { clearTargetIf } from './composer-store';
import { editContent, replyContent, threadContent } from './logic/content';
import { getClient } from '@/session';
import { outboxSend, outboxSendMessage } from './outbox';

/** Sends a payload to the room; fails when the send fails. */
export async function sendPayload(roomId: string, payload: SendPayload): Promise<void> {
  const client = getClient();
  if (!client) throw new Error('Matrix client not available.');
  switch (payload.kind) {
    case 'text':
      await outboxSend(client, roomId, () => client.sendTextMessage(roomId, payload.body));
      return;
    case 'edit': {
      const target = payload.original;
      clearTargetIf('edit', target);
      await outboxSendMessage(client, roomId, editContent(target.eventId, payload.body));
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
