// ChannelPrefsStore: favourite, mute and notification level per room on this
// device. Persisted as "vexlorin-channel-prefs"; it survives sign-out.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import type { ChannelPrefs } from './types';
import { isObject } from './logic/state-content';
import { recordStorage } from '@/shell/stores/record-storage';

export const CHANNEL_PREFS_KEY = 'vexlorin-channel-prefs';
export const DEFAULT_CHANNEL_PREFS: Readonly<ChannelPrefs> = Object.freeze({
  isFavorite: false,
  isMuted: false,
  notificationLevel: 'mentions',
});

export interface ChannelPrefsStoreState {
  prefs: Record<string, ChannelPrefs>;

  toggleFavorite(roomId: string): void;
  toggleMuted(roomId: string): void;
  setNotificationLevel(roomId: string, level: string): void;
  isFavorite(roomId: string): boolean;
  isMuted(roomId: string): boolean;
  getNotificationLevel(roomId: string): string;
}

/** Stored preferences as far as they have the right shape; other entries and fields fall back to the defaults. */
export function readStoredPrefs(value: unknown): Record<string, ChannelPrefs> {
  const out: Record<string, ChannelPrefs> = {};
  if (!isObject(value)) return out;
  for (const [roomId, entry] of Object.entries(value)) {
    if (!isObject(entry) || roomId === '__proto__') continue;
    out[roomId] = {
      isFavorite: typeof entry.isFavorite === 'boolean' ? entry.isFavorite : DEFAULT_CHANNEL_PREFS.isFavorite,
      isMuted: typeof entry.isMuted === 'boolean' ? entry.isMuted : DEFAULT_CHANNEL_PREFS.isMuted,
      notificationLevel: typeof entry.notificationLevel === 'string' ? entry.notificationLevel : DEFAULT_CHANNEL_PREFS.notificationLevel,
    };
  }
  return out;
}

export const useChannelPrefsStore = create<ChannelPrefsStoreState>()(
  persist(
    (set, get) => {
      const change = (roomId: string, f: (p: ChannelPrefs) => Partial<ChannelPrefs>) => {
        const prefs = get().prefs;
        const current = prefs[roomId] ?? DEFAULT_CHANNEL_PREFS;
        set({ prefs: { ...prefs, [roomId]: { ...current, ...f(current) } } });
      };
      return {
        prefs: {},
        toggleFavorite: (roomId) => change(roomId, (p) => ({ isFavorite: !p.isFavorite })),
        toggleMuted: (roomId) => change(roomId, (p) => ({ isMuted: !p.isMuted })),
        setNotificationLevel: (roomId, level) => change(roomId, () => ({ notificationLevel: level })),
        isFavorite: (roomId) => get().prefs[roomId]?.isFavorite ?? false,
        isMuted: (roomId) => get().prefs[roomId]?.isMuted ?? false,
        getNotificationLevel: (roomId) => get().prefs[roomId]?.notificationLevel ?? DEFAULT_CHANNEL_PREFS.notificationLevel,
      };
    },
    {
      name: CHANNEL_PREFS_KEY,
      version: 0,
      storage: recordStorage<{ prefs: Record<string, ChannelPrefs> }>(),
      partialize: (s) => ({ prefs: s.prefs }),
      merge: (stored, current) => ({ ...current, prefs: readStoredPrefs(isObject(stored) ? stored.prefs : undefined) }),
    },
  ),
);
