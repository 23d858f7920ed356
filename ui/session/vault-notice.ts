// The one notice of the credential vault: without a password from the desktop
// keyring no vault is written, so the session's secrets stay in memory and
// the session will not be remembered. The page says so once.

import { create } from 'zustand';

// A fixed sentence, the same in every language of the interface.
export const KEYRING_UNAVAILABLE_NOTICE = 'This session will not be remembered because the desktop keyring is unavailable.';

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
