// The own device's verification, as the banner, the cross-signing prompt and
// the verification dialog start or re-check it. Each reports its outcome
// into the verification store (a failed setup into the cross-signing notice),
// which the views follow; a request that could not be sent comes back as the
// text to show.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { checkOwnDeviceVerified, NoCrossSigningIdentity, sendOwnVerificationRequest, setUpCrossSigning } from '../verification-store';
import { getClient } from '@/session';

const requestFailure = {
  log: 'requestOwnUserVerification failed:',
  text: (err: unknown) => i18n.t(err instanceof NoCrossSigningIdentity ? 'errors.noKeysToVerifyWith' : 'errors.verificationRequestFailed'),
};

/**
 * Asks the user's other devices to verify this one; the dialog opens with the
 * request. Fails with the reason to show when it could not be sent.
 */
export async function startOwnVerification(): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(requestFailure.text(null));
  return attempt(requestFailure, async () => void (await sendOwnVerificationRequest(client)));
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
