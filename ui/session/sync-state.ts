// The session's stand-in for the room model: a small store fed by the
// client's sync events, so that the main page can leave its splash in a page
// without the room model. The room model replaces it (session-links.ts).

import { create } from 'zustand';
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk';
import { provideRoomModelStandIn } from './room-model';

interface SyncStateStore {
  syncState: string | null;
  setSyncState(state: string | null): void;
  resetState(): void;
}

export const useSessionSyncStore = create<SyncStateStore>()((set) => ({
  syncState: null,
  setSyncState: (syncState) => set({ syncState }),
  resetState: () => set({ syncState: null }),
}));

let attached: { client: MatrixClient; onSync: (state: SyncState) => void } | null = null;

function attach(client: MatrixClient): void {
  detach();
  const onSync = (state: SyncState) => {
    if (state === SyncState.Prepared || state === SyncState.Syncing) useSessionSyncStore.getState().setSyncState('PREPARED');
    else if (state === SyncState.Error) useSessionSyncStore.getState().setSyncState('ERROR');
  };
  client.on(ClientEvent.Sync, onSync);
  attached = { client, onSync };
}

// Sign-out detaches the listeners once the client has stopped; the stand-in
// forgets the sync state with them.
function detach(): void {
  useSessionSyncStore.getState().resetState();
  if (!attached) return;
  attached.client.off(ClientEvent.Sync, attached.onSync);
  attached = null;
}

export const useStandInSyncState = () => useSessionSyncStore((s) => s.syncState);

/** Provides the stand-in unless the room model is there already. */
export function provideSyncStateStandIn(): void {
  provideRoomModelStandIn({ listeners: { attach, detach }, useSyncState: useStandInSyncState });
}
