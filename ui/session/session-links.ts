// Where later parts of the front end hook into the session. Sign-out has to
// reach stores and resources that are built on top of the session; instead
// of importing them (which would turn the dependencies around), each of them
// registers here under a fixed name, and sign-out calls them in this fixed
// order whatever the order of registration.

import type { MatrixClient } from 'matrix-js-sdk';

// Calls of sign-out steps 2 to 6, in order.
export const SIGN_OUT_CALLS = [
  'stopMembershipRenewal',
  'forgetCallFocus',
  'removeOnlineListeners',
  'emptyOfflineQueue',
  'revokeAllBlobUrls',
] as const;
export type SignOutCall = (typeof SIGN_OUT_CALLS)[number];

// Session stores reset by sign-out step 9, in order.
export const SESSION_STORES = [
  'RoomStore',
  'MemberStore',
  'PresenceStore',
  'TypingStore',
  'MessageStore',
  'CategoryStore',
  'CallStore',
  'BridgeStore',
  'EmojiPackStore',
  'LiveLocationStore',
  'MediaBrowserStore',
  'UiStore',
  'DeviceVerificationStore',
  'IdentityVerificationStore',
  'StaffStore',
  'NavStackStore',
  'CustomizationStore',
] as const;
export type SessionStoreName = (typeof SESSION_STORES)[number];

// The sync wiring: attached to each new client, detached at sign-out.
export interface ClientListeners {
  attach(client: MatrixClient): void | Promise<void>;
  detach(): void | Promise<void>;
}

// "PREPARED" once a sync pass has finished; "ERROR" while the library
// reports its sync error state.
export type SyncStateHook = () => string | null;

const calls = new Map<SignOutCall, () => void>();
const resets = new Map<SessionStoreName, () => void>();
let listeners: ClientListeners | null = null;
let syncStateHook: SyncStateHook | null = null;

export function registerSignOutCall(name: SignOutCall, fn: () => void): void {
  calls.set(name, fn);
}

export function registerSessionStore(name: SessionStoreName, reset: () => void): void {
  resets.set(name, reset);
}

export function registerClientListeners(l: ClientListeners): void {
  listeners = l;
}

export function registerSyncState(hook: SyncStateHook): void {
  syncStateHook = hook;
}

export function signOutCall(name: SignOutCall): (() => void) | undefined {
  return calls.get(name);
}

export function sessionStoreReset(name: SessionStoreName): (() => void) | undefined {
  return resets.get(name);
}

export function clientListeners(): ClientListeners | null {
  return listeners;
}

export function syncStateSource(): SyncStateHook | null {
  return syncStateHook;
}
