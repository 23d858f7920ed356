// Rows of the pinned list and of the message searches, read from events that
// other people sent: every field is checked for its type, and a wrong one
// counts as missing.

import type { SearchResultRow } from '../types';
import { asObject, stringField } from './content';
import { personName } from '@/shell/primitives/logic/person-name';

export interface KnownUser {
  name: string | null;
  mxcAvatar: string | null;
}

export interface RowLookups {
  /** The user as the client knows them, or null. */
  user(userId: string): KnownUser | null;
  /** The thumbnail URL of an avatar. */
  thumbnail(mxc: string | null): string | null;
}

export interface GlobalRowLookups extends RowLookups {
  /** The room's name as the client knows it, or null for an unknown room. */
  roomName(roomId: string): string | null;
}

/** The most rows each view keeps. */
export const ROOM_SEARCH_ROWS = 20;
export const GLOBAL_SEARCH_ROWS = 30;

/** The delay after the last change of a search text before the search runs. */
export const SEARCH_DEBOUNCE_MS = 400;

function nonEmpty(value: string | null): string | null {
  return value !== null && value !== '' ? value : null;
}

/** A search row of one raw event (the `result` of a search answer's entry). */
export function searchRow(raw: unknown, lookups: RowLookups): SearchResultRow {
  const event = asObject(raw);
  const content = asObject(event?.content);
  const senderId = stringField(event, 'sender') ?? '';
  const user = senderId ? lookups.user(senderId) : null;
  const ts = event?.origin_server_ts;
  const mxc = user?.mxcAvatar ?? null;
  return {
    eventId: stringField(event, 'event_id') ?? '',
    senderId,
    senderName: nonEmpty(personName(senderId, user?.name)) ?? 'Unknown',
    senderAvatar: user ? lookups.thumbnail(mxc) : null,
    senderMxcAvatar: mxc,
    body: stringField(content, 'body') ?? '',
    timestamp: typeof ts === 'number' && Number.isFinite(ts) ? ts : 0,
  };
}

/** A row of the cross-room search: a search row with its room. */
export function globalSearchRow(raw: unknown, lookups: GlobalRowLookups): SearchResultRow {
  const roomId = stringField(asObject(raw), 'room_id') ?? '';
  const roomName = (roomId ? nonEmpty(lookups.roomName(roomId)) : null) ?? nonEmpty(roomId) ?? 'Unknown';
  return { ...searchRow(raw, lookups), roomId, roomName };
}

/** The most missing pinned events fetched one by one. */
export const PIN_FETCH_LIMIT = 50;

/** The pinned event ids of a pinned-events content: strings only, each once, in stored order. */
export function pinnedIds(content: unknown): string[] {
  const pinned = asObject(content)?.pinned;
  if (!Array.isArray(pinned)) return [];
  const seen = new Set<string>();
  for (const id of pinned) if (typeof id === 'string' && id !== '') seen.add(id);
  return [...seen];
}

/** The body a pinned event shows: its own content's body, else "(no text)". */
export function pinnedBody(content: unknown): string {
  const body = stringField(asObject(content), 'body');
  return body !== null && body !== '' ? body : '(no text)';
}
