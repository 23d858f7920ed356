// The actions on a message shared by its toolbar, its reaction row and its
// context menu. Each logs its own failure; none throws.
//
// Reactions and redactions go out through the composer's outbox: when one
// fails, the library's local echo of it is taken out of the room, so a
// reaction that never reached the server leaves no chip that looks sent.

import { EventStatus, MatrixEventEvent, type MatrixClient, type MatrixEvent } from 'matrix-js-sdk';
import { getStateEvent, sendReaction, sendStateEvent } from '@/sync';
import { outboxSend, sendFailureText } from '@/composer';
import { failed, succeeded, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { ANNOTATION } from './logic/content';
import { getClient } from '@/session';

export const PINNED_EVENTS = 'm.room.pinned_events';

/** The room's pinned event ids (empty when none are pinned or the list is malformed). */
export function pinnedIds(roomId: string): string[] {
  const client = getClient();
  if (!client) return [];
  const pinned: unknown = getStateEvent(client, roomId, PINNED_EVENTS)?.getContent()?.pinned;
  return Array.isArray(pinned) ? pinned.filter((id): id is string => typeof id === 'string') : [];
}

/** Pins or unpins; false without a session client. */
export async function togglePin(roomId: string, eventId: string): Promise<boolean> {
  const client = getClient();
  if (!client) return false;
  try {
    const pinned = pinnedIds(roomId);
    const next = pinned.includes(eventId) ? pinned.filter((id) => id !== eventId) : [...pinned, eventId];
    await sendStateEvent(client, roomId, PINNED_EVENTS, { pinned: next }, '');
  } catch (err) {
    console.error('Failed to pin/unpin message:', err);
  }
  return true;
}

/** A local echo's id while the server has not confirmed it. */
const isLocalId = (id: string | undefined): boolean => !id || id.startsWith('~');

/**
 * The server's id of an own event: at once when it has one, else once its
 * send has gone through. An echo whose send failed or waits in the queue is
 * withdrawn instead (nothing of it reached the server), and null comes back.
 */
function serverId(client: MatrixClient, event: MatrixEvent): Promise<string | null> {
  if (!isLocalId(event.getId())) return Promise.resolve(event.getId()!);
  if (event.status === EventStatus.NOT_SENT || event.status === EventStatus.QUEUED) {
    try {
      client.cancelPendingEvent(event);
    } catch (err) {
      console.warn('Failed to cancel unsent event:', err);
    }
    return Promise.resolve(null);
  }
  return new Promise((resolve) => {
    const check = () => {
      const id = event.getId();
      if (!isLocalId(id)) done(id!);
      else if (event.status === EventStatus.NOT_SENT || event.status === EventStatus.CANCELLED) done(null);
    };
    // The id is replaced right after the status turns to sent.
    const onStatus = () => queueMicrotask(check);
    const done = (id: string | null) => {
      event.off(MatrixEventEvent.Status, onStatus);
      event.off(MatrixEventEvent.LocalEventIdReplaced, check);
      resolve(id);
    };
    event.on(MatrixEventEvent.Status, onStatus);
    event.on(MatrixEventEvent.LocalEventIdReplaced, check);
  });
}

/** Redacts an event through the outbox; an own event still being sent is redacted once it is sent, or withdrawn. */
async function redact(client: MatrixClient, roomId: string, eventId: string): Promise<void> {
  let id: string | null = eventId;
  if (isLocalId(eventId)) {
    const event = client.getRoom(roomId)?.findEventById(eventId);
    id = event ? await serverId(client, event) : null;
  }
  if (id) await outboxSend(client, roomId, () => client.redactEvent(roomId, id));
}

/** Redacts the message; a failure comes back as the text to show. */
export async function deleteMessage(roomId: string, eventId: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(i18n.t('chat.deleteFailed'));
  try {
    await redact(client, roomId, eventId);
    return succeeded(undefined);
  } catch (err) {
    console.error('Failed to delete message:', err);
    const reason = sendFailureText(err, '');
    return failed(reason ? `${i18n.t('chat.deleteFailed')}: ${reason}` : i18n.t('chat.deleteFailed'));
  }
}

export async function addReaction(roomId: string, eventId: string, key: string): Promise<void> {
  const client = getClient();
  if (!client) return;
  try {
    await outboxSend(client, roomId, () => sendReaction(client, roomId, eventId, key));
  } catch (err) {
    console.error('Failed to send reaction:', err);
  }
}

/** Removes the user's first annotation with `key` when `own`, else adds one. */
export async function toggleReaction(roomId: string, eventId: string, key: string, own: boolean): Promise<void> {
  const client = getClient();
  if (!client) return;
  if (!own) return addReaction(roomId, eventId, key);
  const me = client.getUserId();
  const groups = client.getRoom(roomId)?.relations.getChildEventsForEvent(eventId, ANNOTATION, 'm.reaction')?.getSortedAnnotationsByKey();
  const group = groups?.find(([k]) => k === key)?.[1];
  const mine = group ? [...group].find((ev) => ev.getSender() === me && !ev.isRedacted()) : undefined;
  if (!mine) return;
  try {
    const id = await serverId(client, mine);
    if (id) await outboxSend(client, roomId, () => client.redactEvent(roomId, id));
  } catch (err) {
    console.error('Failed to remove reaction:', err);
  }
}
