// Restoring the session on a fresh start: user id and homeserver from the
// persisted store, the secrets from the vault, then the client.

import { useAuthStore, VaultUnavailableError } from './auth-store';
import { useSyncExternalStore } from 'react';
import { destroyMatrixClient, fetchOwnProfile, initMatrixClient } from './matrix-client';
import { clientListeners } from './session-links';
import { keepsSessionInMemory } from './secure-store';

export type RestoreResult =
  | { kind: 'restored' }
  | { kind: 'signedOut' }
  // The secrets could not be read (the vault did not open, or reading it
  // failed). The session is kept; the user may retry or sign out.
  | { kind: 'blocked'; reason: string; vaultLocked: boolean }
  // A restart replaced this restore before it ended.
  | { kind: 'superseded' };

let running: Promise<RestoreResult> | null = null;
// Raised by each restart: a restore of an earlier generation no longer acts.
let generation = 0;
// True while a restore waits on the homeserver (the secrets are read).
let contacting = false;
const contactingSubscribers = new Set<() => void>();

function setContacting(value: boolean): void {
  contacting = value;
  for (const fn of [...contactingSubscribers]) fn();
}

/** Whether a restore is waiting on the homeserver, for views. */
export function useRestoreContacting(): boolean {
  return useSyncExternalStore(
    (fn) => {
      contactingSubscribers.add(fn);
      return () => contactingSubscribers.delete(fn);
    },
    () => contacting,
    () => contacting,
  );
}

// One restore at a time; a second caller shares the running one.
export function restoreSession(): Promise<RestoreResult> {
  if (running) return running;
  const mine: Promise<RestoreResult> = run(generation).finally(() => {
    if (running === mine) running = null;
  });
  running = mine;
  return mine;
}

// Gives up on the session's client (a homeserver that does not answer leaves
// its requests hanging; a client that started without the server's versions
// keeps asking what the server may not understand) and restores the same
// session anew: the new client asks the server's versions again. Nothing
// stored is touched; a restore still hanging is left to end on its own
// without acting.
export async function restartSession(): Promise<RestoreResult> {
  generation++;
  running = null;
  setContacting(false);
  await destroyMatrixClient();
  return restoreSession();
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

async function run(gen: number): Promise<RestoreResult> {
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
  setContacting(true);
  try {
    const inMemory = await keepsSessionInMemory();
    const client = await initMatrixClient(homeserverUrl, accessToken, userId, deviceId, { storeKey, inMemory });
    if (gen !== generation) return { kind: 'superseded' };
    mark(RESTORE_MARKS.clientEnd);
    await clientListeners()?.attach(client);
    const profile = await fetchOwnProfile(client);
    setProfile(profile.displayName, profile.avatarUrl);
    return { kind: 'restored' };
  } catch (err) {
    if (gen !== generation) return { kind: 'superseded' };
    console.error('Session restore failed:', err);
    logout();
    return { kind: 'signedOut' };
  } finally {
    if (gen === generation) setContacting(false);
  }
}
