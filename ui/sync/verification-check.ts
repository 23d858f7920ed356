// The check whether this device is verified, run once the sync has been quiet
// for a while: each pass moves it to 3 s after that pass. It outlives
// sign-out (a pending check runs once more).

import type { MatrixClient } from 'matrix-js-sdk';
import { checkOwnDeviceVerified } from './seams';

export const VERIFICATION_CHECK_DELAY_MS = 3000;

// One timer at a time: a pass only moves the deadline, and a timer that
// fires before it waits on for the rest, so busy syncing does not cancel and
// start a timer on every pass.
let verificationTimer: ReturnType<typeof setTimeout> | null = null;
let due = 0;
let pendingClient: MatrixClient | null = null;

function arm(ms: number): void {
  verificationTimer = setTimeout(() => {
    const left = due - performance.now();
    if (left > 0) return arm(left);
    verificationTimer = null;
    const client = pendingClient!;
    pendingClient = null;
    // Background check: the next sync checks again.
    checkOwnDeviceVerified(client).catch(() => {});
  }, ms);
}

/** (Re)starts the delay before the check of `client`'s device. */
export function scheduleVerificationCheck(client: MatrixClient): void {
  due = performance.now() + VERIFICATION_CHECK_DELAY_MS;
  pendingClient = client;
  if (verificationTimer === null) arm(VERIFICATION_CHECK_DELAY_MS);
}
