// A session the homeserver has ended: the token was revoked or the device
// deleted from another session, so every request answers 401 M_UNKNOWN_TOKEN
// (`soft_logout` or not; there is no re-login flow). The client library then
// stops syncing and emits its logged-out event. The page runs the local
// sign-out (no request: the token is already dead) and the login page says
// why the user is there. A session the user is signing out of, or an old
// client that is stopping, is not "ended elsewhere".

import { useAuthStore, isSigningOut } from './auth-store';
import { setSessionLoggedOutHandler } from './matrix-client';
import { useSessionEndStore } from './session-end-reason';

export { useSessionEndStore, type SessionEndReason } from './session-end-reason';

/** Runs the local sign-out once for a session the homeserver ended. */
export function endSessionEndedByServer(): void {
  if (isSigningOut()) return;
  console.warn('The homeserver ended this session (unknown access token); signing out locally.');
  useSessionEndStore.getState().announce('signedOutElsewhere');
  useAuthStore.getState().logout();
}

export const useSessionEnded = () => useSessionEndStore((s) => s.reason !== null);

setSessionLoggedOutHandler(endSessionEndedByServer);
