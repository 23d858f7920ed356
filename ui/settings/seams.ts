// Every call the settings page makes into an earlier area goes through this
// file, so each neighbour is wired in one place (and its tests replace it
// there).

// --- session (ui/session) -------------------------------------------------------

export { getClient } from '@/session';
export { useAuthStore } from '@/session';

// --- sync (ui/sync) -------------------------------------------------------------

export { useRoomStore } from '@/sync';
export { playNotificationSound } from '@/sync';
export { usePresenceStore } from '@/sync';

// --- media (ui/media) -----------------------------------------------------------

// The authenticated thumbnail URL.
export { mxcToThumbnailUrl } from '@/media';
export { uploadMedia } from '@/media';

// --- calls (ui/calls: call connection and devices) ------------------------------

// Whether a call is connected, and moving it to another device.
export { isInCall, switchCallDevice } from '@/calls';

// --- encryption (ui/encryption: sessions tab) -----------------------------------

// The devices of the account with the key backup and recovery-key cards.
export { SessionsTab } from '@/encryption';
