// Every call this area makes into a neighbouring one goes through this file,
// so each neighbour is wired in one place. Entries marked "stand-in" keep the
// settings page working until their owner lands; re-point them to the real
// module (named on each line) when it does.

// --- session (ui/session) -------------------------------------------------------

export { getClient } from '@/session/matrix-client';
export { useAuthStore } from '@/session/auth-store';

// --- sync (ui/sync) -------------------------------------------------------------

export { useRoomStore } from '@/sync/room-store';
export { playNotificationSound } from '@/sync/notifications';
export { usePresenceStore } from '@/sync/presence-store';

// --- media (ui/media) -----------------------------------------------------------

// Stand-in for `mxcToThumbnailUrl` of ui/media: the authenticated thumbnail URL.
export { mxcToThumbnailUrl } from '@/sync/seams';
export { uploadMedia } from '@/media/upload';

// --- calls (ui/calls: call connection and devices) ------------------------------

// Whether a call is connected, and moving it to another device.
export { isInCall, switchCallDevice } from '@/calls/engine';

// --- encryption (ui/encryption: sessions tab) -----------------------------------

// The devices of the account with the key backup and recovery-key cards.
export { SessionsTab } from '@/encryption/views/sessions-tab';
