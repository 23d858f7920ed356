// The rows of a room's pinned messages, in the order the pinned-events state
// stores them. Pins whose events the room has not loaded are fetched one by
// one (decrypted in encrypted rooms), the first 50 of them at most; a pin
// that cannot be fetched is left out.

import type { MatrixClient, MatrixEvent, Room } from 'matrix-js-sdk';
import type { SearchResultRow } from './types';
import { PIN_FETCH_LIMIT, pinnedBody, pinnedIds } from './logic/search-rows';
import { mxcToThumbnailUrl } from '@/media';
import { shownContent } from './event-mapping';
import { personName } from '@/shell/primitives/logic/person-name';

function rowOf(client: MatrixClient, room: Room, event: MatrixEvent): SearchResultRow {
  const senderId = event.getSender() ?? '';
  const member = senderId ? room.getMember(senderId) : null;
  const mxc = member?.getMxcAvatarUrl() ?? null;
  return {
    eventId: event.getId() ?? '',
    senderId,
    senderName: personName(senderId, member?.name) || 'Unknown',
    senderAvatar: mxcToThumbnailUrl(mxc, client.getHomeserverUrl()),
    senderMxcAvatar: mxc,
    body: pinnedBody(shownContent(event, client)),
    timestamp: event.getTs(),
  };
}

async function fetchEvent(client: MatrixClient, roomId: string, eventId: string): Promise<MatrixEvent | null> {
  try {
    const event = client.getEventMapper()(await client.fetchRoomEvent(roomId, eventId));
    if (event.getRoomId() !== roomId || event.getId() !== eventId) return null;
    await client.decryptEventIfNeeded(event);
    return event;
  } catch (e) {
    console.warn('Pinned message not fetched:', eventId, e);
    return null;
  }
}

/** The room's pinned rows; null when the client does not know the room. */
export async function loadPinnedRows(client: MatrixClient, roomId: string): Promise<SearchResultRow[] | null> {
  const room = client.getRoom(roomId);
  if (!room) return null;
  const ids = pinnedIds(room.currentState.getStateEvents('m.room.pinned_events', '')?.getContent());
  const events = new Map<string, MatrixEvent>();
  const missing: string[] = [];
  for (const id of ids) {
    const event = room.findEventById(id);
    if (event) events.set(id, event);
    else if (missing.length < PIN_FETCH_LIMIT) missing.push(id);
  }
  const fetched = await Promise.all(missing.map((id) => fetchEvent(client, roomId, id)));
  fetched.forEach((event, i) => {
    if (event) events.set(missing[i], event);
  });
  const rows: SearchResultRow[] = [];
  for (const id of ids) {
    const event = events.get(id);
    if (event) rows.push(rowOf(client, room, event));
  }
  return rows;
}
