// PresenceStore: a bounded table of presences. The own presence is also
// sent to the homeserver.

import { create } from 'zustand';
import type { SetPresence } from 'matrix-js-sdk';
import type { Presence, PresenceInfo } from './types';
import { withPresence } from './logic/presence-table';
import { getClient } from '@/session';

export interface PresenceStoreState {
  presenceByUser: ReadonlyMap<string, PresenceInfo>;
  setPresence(userId: string, info: PresenceInfo): void;
  setOwnPresence(userId: string, presence: Presence, statusMsg?: string): void;
  /** Fills the own entry from the server (presence and status message), unless one is set already. */
  loadOwnPresence(userId: string): Promise<void>;
  resetState(): void;
}

function isPresence(value: unknown): value is Presence {
  return value === 'online' || value === 'unavailable' || value === 'offline';
}

export const usePresenceStore = create<PresenceStoreState>()((set, get) => ({
  presenceByUser: new Map(),

  setPresence: (userId, info) => set({ presenceByUser: withPresence(get().presenceByUser, userId, info) }),

  setOwnPresence: (userId, presence, statusMsg) => {
    const entry: PresenceInfo = { userId, presence, lastActiveAgo: null, statusMsg: statusMsg ?? null };
    set({ presenceByUser: withPresence(get().presenceByUser, userId, entry) });
    const client = getClient();
    if (!client) return;
    const body: { presence: Presence; status_msg?: string } = { presence };
    if (statusMsg) body.status_msg = statusMsg;
    // The server applies each sync's `set_presence` over an earlier PUT: the
    // syncs must carry the chosen presence too, or "unavailable" falls back
    // to "online" with the next one.
    void client.setSyncPresence(presence as SetPresence);
    client.setPresence(body).catch((e: unknown) => console.error('Failed to set presence:', e));
  },

  loadOwnPresence: async (userId) => {
    const client = getClient();
    if (!client) return;
    try {
      const status = await client.getPresence(userId);
      // A choice made meanwhile wins over the server's older answer.
      if (getClient() !== client || get().presenceByUser.has(userId)) return;
      const presence: Presence = isPresence(status.presence) ? status.presence : 'online';
      const statusMsg = typeof status.status_msg === 'string' && status.status_msg !== '' ? status.status_msg : null;
      set({ presenceByUser: withPresence(get().presenceByUser, userId, { userId, presence, lastActiveAgo: null, statusMsg }) });
      // Keep what the server holds for the syncs to come (DND is "offline", which they leave alone).
      if (presence !== 'online') void client.setSyncPresence(presence as SetPresence);
    } catch (e) {
      console.warn('Could not load own presence:', e);
    }
  },

  resetState: () => set({ presenceByUser: new Map() }),
}));
