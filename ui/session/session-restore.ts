// Restoring the session on a fresh start: user id and homeserver from the
// persisted store, the secrets from the vault, then the client.

import { useAuthStore, VaultUnavailableError } from './auth-store';
import { fetchOwnProfile, initMatrixClient } from './matrix-client';
import { clientListeners } from './session-links';

export type RestoreResult =
  | { kind: 'restored' }
  | { kind: 'signedOut' }
  // The secrets could not be read (the vault did not open, or reading it
  // failed). The session is kept; the user may retry or sign out.
  | { kind: 'blocked'; reason: string; vaultLocked: boolean };

let running: Promise<RestoreResult> | null = null;

// One restore at a time; a second caller shares the running one.
export function restoreSession(): Promise<RestoreResult> {
  running ??= run().finally(() => {
    running = null;
  });
  return running;
}

// Marks for the start-up benchmark (bench/session-restore.mjs).
export const RESTORE_MARKS = {
  vaultStart: 'session:vault-open:start',
  vaultEnd: 'session:vault-open:end',
  clientEnd: 'session:client-start:end',
  mainLayout: 'session:main-layout',
} as const;

function mark(name: string): void {
  globalThis.performance?.mark?.(name);
}

async function run(): Promise<RestoreResult> {
  const { userId, homeserverUrl, hydrateSecrets, logout, setProfile } = useAuthStore.getState();
  let secrets;
  try {
    mark(RESTORE_MARKS.vaultStart);
    secrets = await hydrateSecrets();
    mark(RESTORE_MARKS.vaultEnd);
  } catch (err) {
    console.warn('Session restore paused, the stored credentials could not be read:', err);
    const reason = err instanceof Error ? err.message : String(err);
    return { kind: 'blocked', reason, vaultLocked: err instanceof VaultUnavailableError };
  }
  const { accessToken, deviceId, storeKey } = secrets;
  if (!userId || !homeserverUrl || !accessToken || !deviceId) {
    console.warn('MainPage mounted without stored credentials \u2014 logging out.');
    logout();
    return { kind: 'signedOut' };
  }
  try {
    const client = await initMatrixClient(homeserverUrl, accessToken, userId, deviceId, { storeKey });
    mark(RESTORE_MARKS.clientEnd);
    await clientListeners()?.attach(client);
    const profile = await fetchOwnProfile(client);
    setProfile(profile.displayName, profile.avatarUrl);
    return { kind: 'restored' };
  } catch (err) {
    console.error('Session restore failed:', err);
    logout();
    return { kind: 'signedOut' };
  }
}
