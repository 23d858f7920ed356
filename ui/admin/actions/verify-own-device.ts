// Asking the user's other devices to verify this one; the verification dialog
// takes the request over.
import type { VerificationRequest } from 'matrix-js-sdk/lib/crypto-api';
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { checkOwnDeviceVerified, requestOwnUserVerification } from '@/encryption';
import { getClient } from '@/session';

const fallback = () => 'Verifizierung fehlgeschlagen';
const failure = { log: '[UserSettings] Verification failed:', text: messageOr(fallback) };

/** The request sent. Fails with "Verifizierung fehlgeschlagen" when none could be sent. */
export async function verifyOwnDevice(): Promise<ActionResult<VerificationRequest>> {
  const client = getClient();
  if (!client) return failed(fallback());
  return attempt(failure, async () => {
    const request = await requestOwnUserVerification(client);
    if (!request) throw new Error(fallback());
    return request;
  });
}

/**
 * Whether this device is verified, or null when that cannot be told now. The
 * check also reports into the verification store, which the dialog follows,
 * so a failed check is only logged: the next one the store sees corrects it.
 */
export async function loadOwnVerification(): Promise<boolean | null> {
  const client = getClient();
  if (!client) return null;
  return checkOwnDeviceVerified(client).catch((err: unknown) => {
    console.warn('Checking this device’s verification failed:', err);
    return null;
  });
}
