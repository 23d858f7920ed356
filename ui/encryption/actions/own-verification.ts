// The own device's verification, as the banner, the cross-signing prompt and
// the verification dialog start or re-check it. Each reports its outcome
// into the verification store (a failed setup into the cross-signing notice,
// a request that could not be sent into the log), which the views follow.
import { checkOwnDeviceVerified, requestOwnUserVerification, setUpCrossSigning } from '../verification-store';
import { getClient } from '@/session';

/** Asks the user's other devices to verify this one; the dialog opens with the request. */
export async function startOwnVerification(): Promise<void> {
  const client = getClient();
  if (client) await requestOwnUserVerification(client);
}

/** Sets up cross-signing again after it failed or was cancelled. */
export async function retryCrossSigning(): Promise<void> {
  const client = getClient();
  if (client) await setUpCrossSigning(client);
}

/**
 * Reads again whether this device is verified, e.g. after a verification
 * ended. A failure is only logged: the store keeps what it knew, and the next
 * check (at the next sync or start) corrects it.
 */
export function recheckOwnVerification(): void {
  const client = getClient();
  if (!client) return;
  checkOwnDeviceVerified(client).catch((err: unknown) => console.warn('Checking this device’s verification failed:', err));
}
