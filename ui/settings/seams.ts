// Every call this area makes into a neighbouring one goes through this file,
// so each neighbour is wired in one place. Entries marked "stand-in" keep the
// settings page working until their owner lands; re-point them to the real
// module (named on each line) when it does.

import type { ComponentType } from 'react';
import type { MediaKind } from './logic/devices';

// --- session (ui/session) -------------------------------------------------------

export { getClient } from '@/session/matrix-client';
export { useAuthStore } from '@/session/auth-store';

// --- sync (ui/sync) -------------------------------------------------------------

export { useRoomStore } from '@/sync/room-store';
export { playNotificationSound } from '@/sync/notifications';

// --- conversation (ui/conversation: PresenceStore) ------------------------------

export { usePresenceStore } from '@/conversation/presence-store';

// --- media (ui/media) -----------------------------------------------------------

// Stand-in for `mxcToThumbnailUrl` of ui/media: the authenticated thumbnail URL.
export { mxcToThumbnailUrl } from '@/sync/seams';

// --- calls (ui/calls: call connection and devices) ------------------------------

// Stand-in for the call connection's "is open" of ui/calls: no call runs.
export function isInCall(): boolean {
  return false;
}

// Stand-in for `switchCallDevice` of ui/calls: without a call there is nothing to switch.
export async function switchCallDevice(_kind: MediaKind, _deviceId: string): Promise<void> {}

// --- encryption (ui/encryption: sessions tab) -----------------------------------

// Stand-in for `SessionsTab` of ui/encryption: none yet, the tab stays empty.
export const SessionsTab: ComponentType | null = null;
