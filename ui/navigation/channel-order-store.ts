// ChannelOrderStore: the local order of each space's built-in text and voice
// sections. Persisted as "vexlorin-channel-order"; it survives sign-out and
// never reaches the homeserver.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { recordStorage } from '@/shell/stores/record-storage';
import { moveInList, readStoredOrders, type ChannelOrderType, type SpaceOrder } from './logic/channel-order';

export const CHANNEL_ORDER_KEY = 'vexlorin-channel-order';

export interface ChannelOrderStoreState {
  orderBySpace: Record<string, SpaceOrder>;
  getOrder(spaceId: string, type: ChannelOrderType): string[];
  setOrder(spaceId: string, type: ChannelOrderType, list: readonly string[]): void;
  reorderChannel(spaceId: string, type: ChannelOrderType, roomId: string, index: number, fallback: readonly string[]): void;
}

const EMPTY: string[] = [];

export const useChannelOrderStore = create<ChannelOrderStoreState>()(
  persist(
    (set, get) => ({
      orderBySpace: {},
      getOrder: (spaceId, type) => (Object.hasOwn(get().orderBySpace, spaceId) ? get().orderBySpace[spaceId][type] : EMPTY),
      setOrder: (spaceId, type, list) => {
        const all = get().orderBySpace;
        const current = Object.hasOwn(all, spaceId) ? all[spaceId] : { text: [], voice: [] };
        set({ orderBySpace: { ...all, [spaceId]: { ...current, [type]: [...list] } } });
      },
      reorderChannel: (spaceId, type, roomId, index, fallback) => {
        const stored = get().getOrder(spaceId, type);
        get().setOrder(spaceId, type, moveInList(stored.length > 0 ? stored : fallback, roomId, index));
      },
    }),
    {
      name: CHANNEL_ORDER_KEY,
      version: 0,
      storage: recordStorage<{ orderBySpace: Record<string, SpaceOrder> }>(),
      partialize: (s) => ({ orderBySpace: s.orderBySpace }),
      merge: (stored, current) => ({
        ...current,
        orderBySpace: readStoredOrders(
          typeof stored === 'object' && stored !== null ? (stored as { orderBySpace?: unknown }).orderBySpace : undefined,
        ),
      }),
    },
  ),
);

/** The stored order of a space's built-in section, for views. */
export function useStoredChannelOrder(spaceId: string | null, type: ChannelOrderType): readonly string[] {
  return useChannelOrderStore((s) => (spaceId && Object.hasOwn(s.orderBySpace, spaceId) ? s.orderBySpace[spaceId][type] : EMPTY));
}
