// The check whether this device is verified, run once the sync has been quiet
// for a while: each pass moves it to 3 s after that pass. It outlives
// sign-out (a pending check runs once more).

import type { MatrixClient } from 'matrix-js-sdk';
import { checkOwnDeviceVerified } from './seams';

export const VERIFICATION_CHECK_DELAY_MS = 3000;

let verificationTimer: ReturnType<typeof setTimeout> | null = null;

/** (Re)starts the delay before the check of `client`'s device. */
export function scheduleVerificationCheck(client: MatrixClient): void {
  if (verificationTimer !== null) clearTimeout(verificationTimer);
  verificationTimer = setTimeout(() => {
    verificationTimer = null;
    // Background check: the next sync checks again.
    checkOwnDeviceVerified(client).catch(() => {});
  }, VERIFICATION_CHECK_DELAY_MS);
}
