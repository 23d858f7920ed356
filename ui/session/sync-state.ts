// The sync state that the main page waits for, until the room model takes
// it over: a small store fed by the client's sync events. The room model
// registers its own listeners, store and sync state through session-links.

import { create } from 'zustand';
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk';
import { clientListeners, registerClientListeners, registerSessionStore, registerSyncState, syncStateSource } from './session-links';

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

function detach(): void {
  if (!attached) return;
  attached.client.off(ClientEvent.Sync, attached.onSync);
  attached = null;
}

const useStandInSyncState = () => useSessionSyncStore((s) => s.syncState);

// Installs the stand-in unless the room model has registered its own.
export function installSyncStateStandIn(): void {
  if (clientListeners() || syncStateSource()) return;
  registerClientListeners({ attach, detach });
  registerSyncState(useStandInSyncState);
  registerSessionStore('RoomStore', () => useSessionSyncStore.getState().resetState());
}
