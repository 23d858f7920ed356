// TypingStore: who is shown as typing in each room. A room with nobody
// typing has no entry.

import { create } from 'zustand';

export interface TypingStoreState {
  typingByRoom: ReadonlyMap<string, readonly string[]>;
  setTyping(roomId: string, names: readonly string[]): void;
  resetState(): void;
}

export const useTypingStore = create<TypingStoreState>()((set, get) => ({
  typingByRoom: new Map(),

  setTyping: (roomId, names) => {
    const current = get().typingByRoom;
    if (names.length === 0) {
      if (!current.has(roomId)) return;
      const next = new Map(current);
      next.delete(roomId);
      set({ typingByRoom: next });
    } else {
      set({ typingByRoom: new Map(current).set(roomId, [...names]) });
    }
  },

  resetState: () => set({ typingByRoom: new Map() }),
}));
