// The actions on a message shared by its toolbar, its reaction row and its
// context menu. Each logs its own failure; none throws.

import { getStateEvent, sendReaction, sendStateEvent } from '@/sync';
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

/** Redacts; true when it succeeded, false otherwise (or without a client). */
export async function deleteMessage(roomId: string, eventId: string): Promise<boolean> {
  const client = getClient();
  if (!client) return false;
  try {
    await client.redactEvent(roomId, eventId);
    return true;
  } catch (err) {
    console.error('Failed to delete message:', err);
    return false;
  }
}

export async function addReaction(roomId: string, eventId: string, key: string): Promise<void> {
  const client = getClient();
  if (!client) return;
  try {
    await sendReaction(client, roomId, eventId, key);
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
  const id = mine?.getId();
  if (!id) return;
  try {
    await client.redactEvent(roomId, id);
  } catch (err) {
    console.error('Failed to remove reaction:', err);
  }
}
