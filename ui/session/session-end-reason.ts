// Why the last session ended without the user asking for it, or ended with
// something the user must know, until the login page has said so.

import { create } from 'zustand';

// "signedOutElsewhere": the homeserver refused the session's token.
// "pageUnloaded": the last page ended a session it could not keep (a
// browser keeps no session across loads) and revoked it on the way out.
// "notEndedOnServer": the user signed out while the homeserver could not be
// reached; the device may still be signed in there.
export type SessionEndReason = 'signedOutElsewhere' | 'pageUnloaded' | 'notEndedOnServer';

interface SessionEndState {
  reason: SessionEndReason | null;
  announce(reason: SessionEndReason): void;
  take(): SessionEndReason | null;
}

export const useSessionEndStore = create<SessionEndState>()((set, get) => ({
  reason: null,
  announce: (reason) => set({ reason }),
  take: () => {
    const { reason } = get();
    if (reason !== null) set({ reason: null });
    return reason;
  },
}));
