// Which profile card is open. The conversation's message rows (a sender's
// name or avatar) open it; the navigation overlays show it.

import { create } from 'zustand';

export interface ProfileCardTarget {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  anchorEl: HTMLElement;
}

interface ProfileCardState {
  card: ProfileCardTarget | null;
  open(target: ProfileCardTarget): void;
  close(): void;
}

export const useProfileCardStore = create<ProfileCardState>()((set) => ({
  card: null,
  open: (card) => set({ card }),
  close: () => set({ card: null }),
}));

/** Opens the profile card of a user next to the element that was clicked. */
export function openProfileCard(target: ProfileCardTarget): void {
  useProfileCardStore.getState().open(target);
}
