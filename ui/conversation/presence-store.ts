// PresenceStore: a bounded table of presences. The own presence is also
// sent to the homeserver.

import { create } from 'zustand';
import type { Presence, PresenceInfo } from './types';
import { withPresence } from './logic/presence-table';
import { getClient } from './seams';

export interface PresenceStoreState {
  presenceByUser: ReadonlyMap<string, PresenceInfo>;
  setPresence(userId: string, info: PresenceInfo): void;
  setOwnPresence(userId: string, presence: Presence, statusMsg?: string): void;
  resetState(): void;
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
    client.setPresence(body).catch((e: unknown) => console.error('Failed to set presence:', e));
  },

  resetState: () => set({ presenceByUser: new Map() }),
}));
