// BridgeStore: the bridges of a room, read from its bridge state events when
// the room settings ask for them.

import { create } from 'zustand';
import type { BridgeInfo, BridgeStatus } from './types';
import { getClient } from '@/session';
import { getStateEvents } from './event-helpers';
import { BRIDGE_EVENT_TYPES, dedupeBridges, parseBridgeContent } from './logic/bridges';

export { BRIDGE_PROTOCOLS, type BridgeProtocol } from './logic/bridges';

export interface BridgeStoreState {
  bridgesByRoom: Record<string, BridgeInfo[]>;
  connectionStatus: Record<string, Record<string, BridgeStatus>>;

  loadBridges(roomId: string): Promise<void>;
  getBridgesForRoom(roomId: string): BridgeInfo[];
  getConnectionStatus(roomId: string, protocol: string): BridgeStatus;
  isAnyBridgeConnected(roomId: string): boolean;
  resetState(): void;
}

const NO_BRIDGES: BridgeInfo[] = [];

export const useBridgeStore = create<BridgeStoreState>()((set, get) => ({
  bridgesByRoom: {},
  connectionStatus: {},

  loadBridges: async (roomId) => {
    const client = getClient();
    if (!client || !client.getRoom(roomId)) return;
    const now = Date.now();
    const found: BridgeInfo[] = [];
    for (const type of BRIDGE_EVENT_TYPES) {
      for (const event of getStateEvents(client, roomId, type)) {
        const info = parseBridgeContent(event.getContent(), now);
        if (info) found.push(info);
      }
    }
    const bridges = dedupeBridges(found);
    // Protocol ids come from other people's events: no prototype to collide with.
    const status: Record<string, BridgeStatus> = Object.create(null);
    for (const b of bridges) status[b.protocol] = b.isConnected === false ? 'unknown' : 'connected';
    set({
      bridgesByRoom: { ...get().bridgesByRoom, [roomId]: bridges },
      connectionStatus: { ...get().connectionStatus, [roomId]: status },
    });
  },

  getBridgesForRoom: (roomId) => get().bridgesByRoom[roomId] ?? NO_BRIDGES,

  getConnectionStatus: (roomId, protocol) => {
    const status = get().connectionStatus[roomId];
    return status && Object.prototype.hasOwnProperty.call(status, protocol) ? status[protocol] : 'unknown';
  },

  isAnyBridgeConnected: (roomId) => (get().bridgesByRoom[roomId] ?? NO_BRIDGES).some((b) => b.isConnected !== false),

  resetState: () => set({ bridgesByRoom: {}, connectionStatus: {} }),
}));
