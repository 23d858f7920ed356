// The one sign-out of the program: a purely local teardown, no request goes
// to the homeserver. The sequence below is the whole of it, in order. Steps
// owned by the session run here; steps of later areas (calls, composer,
// media, ...) are registered by those areas under their names
// (`registerSignOutCall`, `registerSessionStore`, offered to them by
// session-links.ts), so the session never imports them; a name nobody
// registered (its area is not built) is skipped.

import { Registry } from '../shell/slots/registry';
import { destroyMatrixClient } from './matrix-client';
import { clearAllDatabases } from './local-databases';
import { clearSecrets } from './secure-store';
import { clientListeners } from './room-model';
import { forgetOwnProfile } from './own-profile';

type Step =
  // Run by the session itself; "background" steps start here and finish later, in any order.
  | { kind: 'session'; name: 'destroyMatrixClient' | 'clearSecrets' | 'clearAllDatabases' | 'clearAuthStore' }
  // A call registered by a later area.
  | { kind: 'call'; name: string }
  // The reset of a session store, registered by the area that owns it.
  | { kind: 'reset'; name: string };

// Each line: the step, and why it is there.
const SIGN_OUT = [
  // Background: the client stops at once, so nothing syncs into the stores
  // reset below; it is dropped (and the routes leave "/app"), and the room
  // model's listeners detached, only after the remaining steps have run.
  { kind: 'session', name: 'destroyMatrixClient' },
  { kind: 'call', name: 'disconnectCall' }, // calls: a running call ends with its microphone; a join in flight never connects
  { kind: 'call', name: 'stopMembershipRenewal' }, // calls: stop announcing the user in a voice channel
  { kind: 'call', name: 'forgetCallFocus' }, // calls: the conferencing focus belongs to the session's homeserver
  { kind: 'call', name: 'removeOnlineListeners' }, // composer: the offline queue stops reacting to the network
  { kind: 'call', name: 'emptyOfflineQueue' }, // composer: unsent messages were the signed-out user's (`isOnline` stays)
  { kind: 'call', name: 'forgetThreadDrafts' }, // composer: text written into threads and not sent
  { kind: 'call', name: 'revokeAllBlobUrls' }, // media: frees the object URLs of the session's media
  { kind: 'session', name: 'clearSecrets' }, // background: the vault records of the session
  { kind: 'session', name: 'clearAllDatabases' }, // background: the sync store and the encryption engine's stores
  { kind: 'reset', name: 'RoomStore' }, // sync: rooms, selections and the sync state
  { kind: 'reset', name: 'MemberStore' }, // sync: members
  { kind: 'reset', name: 'PresenceStore' }, // sync: presences
  { kind: 'reset', name: 'TypingStore' }, // conversation: typing lines
  { kind: 'reset', name: 'MessageStore' }, // conversation: messages and the open thread
  { kind: 'reset', name: 'ComposerStore' }, // composer: the reply or edit target and the drafts
  { kind: 'reset', name: 'CategoryStore' }, // sync: space sections
  { kind: 'reset', name: 'CallStore' }, // calls: the call (its participants by room survive)
  { kind: 'reset', name: 'BridgeStore' }, // sync: bridges
  { kind: 'reset', name: 'EmojiPackStore' }, // sync: custom emoji
  { kind: 'reset', name: 'LiveLocationStore' }, // composer: live-location shares
  { kind: 'reset', name: 'MediaBrowserStore' }, // media: the media browser
  { kind: 'reset', name: 'UiStore' }, // shell: open panels and dialogs
  { kind: 'reset', name: 'DeviceVerificationStore' }, // encryption: verification requests
  { kind: 'reset', name: 'IdentityVerificationStore' }, // identity: the verification service's state
  { kind: 'reset', name: 'StaffStore' }, // identity: the staff status
  { kind: 'reset', name: 'NavStackStore' }, // shell: the mobile navigation stack
  { kind: 'reset', name: 'CustomizationStore' }, // shell: the custom accent colour and background
  // Last: the routes count the user as signed out once this store says so
  // (SettingsStore, ChannelPrefsStore and ChannelOrderStore are never reset).
  { kind: 'session', name: 'clearAuthStore' },
] as const satisfies readonly Step[];

type Registered<K extends Step['kind']> = Extract<(typeof SIGN_OUT)[number], { kind: K }>['name'];

/** Calls of later areas, in the order sign-out makes them. */
export type SignOutCall = Registered<'call'>;
/** Session stores reset by sign-out, in the order of their resets. */
export type SessionStoreName = Registered<'reset'>;

export const SIGN_OUT_CALLS: readonly SignOutCall[] = SIGN_OUT.filter((s) => s.kind === 'call').map((s) => s.name as SignOutCall);
export const SESSION_STORES: readonly SessionStoreName[] = SIGN_OUT.filter((s) => s.kind === 'reset').map((s) => s.name as SessionStoreName);

const registered = new Registry<SignOutCall | SessionStoreName, () => void>('sign-out step');

/** Registers a later area's call in the sign-out; a second registration of a name throws. */
export function registerSignOutCall(name: SignOutCall, fn: () => void): void {
  registered.register(name, fn);
}

/** Registers the reset of a session store; a second registration of a name throws. */
export function registerSessionStore(name: SessionStoreName, reset: () => void): void {
  registered.register(name, reset);
}

/** What a name has registered in the sign-out sequence (for tests of the registering area). */
export function registeredSignOutStep(name: SignOutCall | SessionStoreName): (() => void) | undefined {
  return registered.get(name);
}

function runQuietly(what: string, fn: (() => void) | undefined): void {
  if (!fn) return;
  try {
    fn();
  } catch (err) {
    console.warn(`${what} failed during logout:`, err);
  }
}

/**
 * Runs the sign-out sequence, the local teardown of the session;
 * `clearAuthStore` clears AuthStore (its owner).
 * Returns once the synchronous steps have run; each failing step is logged
 * with its own warning and the others still run.
 */
export function tearDownSession(clearAuthStore: () => void): void {
  for (const step of SIGN_OUT) {
    switch (step.name) {
      case 'destroyMatrixClient': {
        const listeners = clientListeners();
        void destroyMatrixClient()
          .then(() => listeners?.detach())
          .catch((err: unknown) => console.warn('destroyMatrixClient failed during logout:', err));
        break;
      }
      case 'clearSecrets':
        void clearSecrets().catch((err: unknown) => console.warn('clearSecrets failed during logout:', err));
        break;
      case 'clearAllDatabases':
        void clearAllDatabases().catch((err: unknown) => console.warn('clearAllDatabases failed during logout:', err));
        break;
      case 'clearAuthStore':
        // The profile followed for the account goes with it.
        forgetOwnProfile();
        clearAuthStore();
        break;
      default:
        runQuietly(step.name, registered.get(step.name));
    }
  }
}
