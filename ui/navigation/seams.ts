// Every call this area makes into an area that is not built yet goes through
// this file, so each neighbour is wired in one place. Entries marked
// "stand-in" keep the navigation views working until their owner lands;
// re-point them to the real module (named on each line) when it does.

export { getClient } from '@/sync/seams';

// --- media (ui/media) ----------------------------------------------------------

// Stand-in for `mxcToThumbnailUrl` of ui/media: the authenticated 96×96 thumbnail URL.
export { mxcToThumbnailUrl } from '@/sync/seams';
// Pictures by content URI come through the shell's thumbnail slot, which the media area fills.
export { useThumbnail } from '@/shell/slots/thumbnail';

// --- calls (ui/calls: CallStore) -----------------------------------------------

export type ConnectionState = 'disconnected' | 'connecting' | 'connected';

export interface CallControls {
  activeCallRoomId: string | null;
  connectionState: ConnectionState;
  isMicMuted: boolean;
  isDeafened: boolean;
}

const NO_CALL: CallControls = { activeCallRoomId: null, connectionState: 'disconnected', isMicMuted: false, isDeafened: false };

// Stand-in for CallStore's `activeCallRoomId`, `connectionState`, `isMicMuted` and `isDeafened`: no call runs.
export function useCallControls(): CallControls {
  return NO_CALL;
}

// Stand-ins for CallStore's `toggleMic`, `toggleDeafen` and `leaveCall`: nothing to switch without a call.
export function toggleMic(): void {}
export function toggleDeafen(): void {}
export function leaveCall(): void {}

// --- identity (ui/identity: StaffStore, checkStaffStatus) ----------------------

export interface StaffStatus {
  isStaff: boolean;
  staffRole: string | null;
}

const NOT_STAFF: StaffStatus = { isStaff: false, staffRole: null };

// Stand-in for StaffStore's `isStaff` and `staffRole`: not staff.
export function useStaffStatus(): StaffStatus {
  return NOT_STAFF;
}

// Stand-in for `checkStaffStatus` of ui/identity: nothing to look up.
export function checkStaffStatus(_userId: string): void {}

// Stand-in for the staff admin panel's address, the identity-verification service's base address.
export const STAFF_PANEL_URL = 'https://verify.vexlorin.app';
