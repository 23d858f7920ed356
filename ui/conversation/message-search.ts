// Message searches on the homeserver: the room's own search and the search
// over every joined room. The client keeps no index; the rows come from the
// server's answer, checked field by field.

import type { MatrixClient } from 'matrix-js-sdk';
import { searchRoomEvents, useRoomStore } from '@/sync';
import type { SearchResultRow } from './types';
import { globalSearchRow, searchRow, type GlobalRowLookups } from './logic/search-rows';
import { mxcToThumbnailUrl } from '@/media';

function lookupsOf(client: MatrixClient): GlobalRowLookups {
  return {
    user: (id) => {
      const user = client.getUser(id);
      return user ? { name: user.displayName ?? null, mxcAvatar: user.avatarUrl ?? null } : null;
    },
    thumbnail: (mxc) => mxcToThumbnailUrl(mxc, client.getHomeserverUrl()),
    // As the room lists name it (a name that draws nothing counts as none).
    roomName: (id) => useRoomStore.getState().rooms.get(id)?.name ?? client.getRoom(id)?.name ?? null,
  };
}

/** The matching events of a search answer, raw as the server sent them, newest first. */
async function matches(client: MatrixClient, term: string, rooms?: string[]): Promise<unknown[]> {
  const answer = await searchRoomEvents(client, { searchTerm: term, ...(rooms ? { rooms } : {}) });
  return answer.results.map((r) => r.context.getEvent().event);
}

/** Searches one room; at most `limit` rows. */
export async function searchRoom(client: MatrixClient, roomId: string, term: string, limit: number): Promise<SearchResultRow[]> {
  const lookups = lookupsOf(client);
  return (await matches(client, term, [roomId])).slice(0, limit).map((raw) => searchRow(raw, lookups));
}

/** Searches every room the user is joined to; at most `limit` rows. */
export async function searchAllRooms(client: MatrixClient, term: string, limit: number): Promise<SearchResultRow[]> {
  const lookups = lookupsOf(client);
  return (await matches(client, term)).slice(0, limit).map((raw) => globalSearchRow(raw, lookups));
}
