// Every call this area makes into a neighbouring one goes through this file,
// so each neighbour is wired in one place.

import { useRoomStore } from '@/sync';

// --- session (ui/session) -----------------------------------------------------

export { getClient, useMatrixClient, cacheSecretStorageKey } from '@/session';

// --- sync (ui/sync: RoomStore) ------------------------------------------------

/** The room open in the conversation view, if any. */
export function selectedRoomId(): string | null {
  return useRoomStore.getState().selectedRoomId;
}

// --- conversation (ui/conversation) -------------------------------------------

// Rebuilds a room's message list from the library's timeline (after new room keys arrived).
export { reloadRoomMessages } from '@/conversation';
