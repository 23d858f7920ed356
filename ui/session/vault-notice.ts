// The one notice of the credential vault: without a password from the desktop
// keyring no vault is written, so the session's secrets stay in memory and
// the session will not be remembered. The page says so once.

import { create } from 'zustand';

interface VaultNoticeState {
  // The vault stays closed for this page: secrets live in memory only.
  memoryOnly: boolean;
  dismissed: boolean;
  announceMemoryOnly(): void;
  dismiss(): void;
}

export const useVaultNoticeStore = create<VaultNoticeState>()((set) => ({
  memoryOnly: false,
  dismissed: false,
  announceMemoryOnly: () => set({ memoryOnly: true }),
  dismiss: () => set({ dismissed: true }),
}));
