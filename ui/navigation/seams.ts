// Every call this area makes into an area that is not built yet goes through
// this file, so each neighbour is wired in one place. Entries marked
// "stand-in" keep the navigation views working until their owner lands;
// re-point them to the real module (named on each line) when it does.

import { Slot } from '@/shell/slots/registry';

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

/** What ui/identity offers the user panel; it plugs itself in with `provideStaffLink`. */
export interface StaffLink {
  /** StaffStore's `isStaff` (true only) and `staffRole`. */
  useStaffStatus(): StaffStatus;
  /** StaffStore's `checkStaffStatus` for the signed-in user. */
  checkStaffStatus(): void;
}

const staffLink = new Slot<StaffLink>('staff');

/** Plugs the identity area in; call before the first render. A second call throws. */
export function provideStaffLink(link: StaffLink): void {
  staffLink.provide(link);
}

// Without the identity area (a page that leaves it out) nobody is staff.
export function useStaffStatus(): StaffStatus {
  const link = staffLink.get();
  return link ? link.useStaffStatus() : NOT_STAFF;
}

export function checkStaffStatus(_userId: string): void {
  staffLink.get()?.checkStaffStatus();
}

// The staff admin panel's address: the identity-verification service's base address.
export const STAFF_PANEL_URL = __IDENTITY_SERVICE_URL__;
