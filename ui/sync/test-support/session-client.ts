// A stand-in for the session's client module (ui/session/matrix-client.ts) in
// test pages that drive the room model without a signed-in session: such a
// page is built with this module in its place
// (testing/browser/harnesses/sync/stand-ins.ts) and hands its own client in.

import type { MatrixClient } from 'matrix-js-sdk';

let client: MatrixClient | null = null;

export function getClient(): MatrixClient | null {
  return client;
}

/** The client that the room model takes as the session's, or null. */
export function setClient(next: MatrixClient | null): void {
  client = next;
}

// Sign-out's steps reach these; the test page's client is its own to stop.
export async function destroyMatrixClient(): Promise<void> {
  client = null;
}

// The session's watch for a session the homeserver ended; the test page's
// client never reports one.
export function setSessionLoggedOutHandler(_handler: (() => void) | null): void {}

// The rest of what the session's index passes on from its client module; the
// room model uses none of them.
export function subscribeClient(_fn: () => void): () => void {
  return () => {};
}

export function useMatrixClient(): MatrixClient | null {
  return client;
}

export function cacheSecretStorageKey(_key: Uint8Array, _keyId: string | null): void {}
