// Which address last answered as a Matrix homeserver. A password goes only
// to an address whose versions answered as a homeserver's a short while ago:
// the login page's probe confirms the address as the user types it, and a
// sign-in or registration checks afresh when that confirmation is stale,
// failed or was for another address.

import { checkHomeserver } from './logic/failure-reason';
import { CHECK_TIME_LIMIT_MS, withinTimeLimit } from './logic/time-limit';

// How long a confirmation holds.
export const CONFIRMATION_FRESH_MS = 60_000;

let confirmed: { address: string; at: number } | null = null;

// The address as the checks use it: without trailing slashes.
function addressOf(homeserverUrl: string): string {
  return homeserverUrl.replace(/\/+$/, '');
}

/**
 * Resolves once `homeserverUrl` is known to be a homeserver: at once for a
 * fresh confirmation of that address, else after its versions answered as a
 * homeserver's (within the check's time limit). Fails with the check's error
 * (`NotAHomeserverError`, `NoAnswerError`, the transport's error) otherwise.
 */
export async function confirmHomeserver(fetchFn: typeof fetch, homeserverUrl: string, cancel?: AbortSignal): Promise<void> {
  const address = addressOf(homeserverUrl);
  if (confirmed && confirmed.address === address && Date.now() - confirmed.at < CONFIRMATION_FRESH_MS) return;
  confirmed = null;
  await withinTimeLimit(CHECK_TIME_LIMIT_MS, (signal) => checkHomeserver(fetchFn, address, signal), cancel);
  confirmed = { address, at: Date.now() };
}
