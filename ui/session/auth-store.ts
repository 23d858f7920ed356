// The session store: who is signed in, to which homeserver, with which
// profile. The non-secret part is persisted in local storage, except for a
// session kept in memory only (memory-mode.ts), whose store holds it alone;
// the secrets live in the credential vault. `logout` is the local teardown of a session
// (the sign-out sequence of sign-out.ts): no request goes to the homeserver.
// It is what failures run (a failed login or restore, missing stored
// credentials), which have no server session to end or must not end one that
// may still be good. `signOut` is the sign-out the user asks for: it ends the
// session on the homeserver first, then runs `logout`. Every sign-out control
// calls `signOut`. A sign-out the homeserver did not hear of (it could not
// be reached) is said on the login page, so that the user can remove the
// device from another session.

import { create } from 'zustand';
import { persist, type PersistStorage, type StorageValue } from 'zustand/middleware';
import { getSecret, SECRET_KEYS, setSecret, vaultFailure } from './secure-store';
import { getClient } from './matrix-client';
import { getHttpFetch } from './http-fetch';
import { endServerSession } from './logic/server-session';
import { tearDownSession } from './sign-out';
import { decodeStoreKey, encodeStoreKey } from './logic/store-key';
import { useSessionEndStore } from './session-end-reason';
import { sessionRecords } from '../shell/stores/record-storage';
// Tells the session's records (this store's and the shell's) where a session
// kept in memory only lives, before anything of it is written.
import './memory-mode';

export interface Credentials {
  accessToken: string;
  userId: string;
  deviceId: string;
  homeserverUrl: string;
  // Key of the encryption engine's store, created with the session.
  storeKey?: Uint8Array | null;
}

export interface Secrets {
  accessToken: string | null;
  deviceId: string | null;
  storeKey: Uint8Array | null;
}

export interface AuthState {
  isLoggedIn: boolean;
  accessToken: string | null;
  userId: string | null;
  deviceId: string | null;
  homeserverUrl: string | null;
  displayName: string | null;
  avatarUrl: string | null;
  setCredentials(credentials: Credentials): Promise<void>;
  setProfile(displayName: string | null, avatarUrl: string | null): void;
  hydrateSecrets(): Promise<Secrets>;
  logout(): void;
  signOut(): Promise<void>;
}

// The vault could not be opened (for example the desktop keyring stayed
// locked), so the session's secrets could not be read. Not the same as a
// signed-out session: nothing may be wiped because of it.
export class VaultUnavailableError extends Error {
  constructor(cause: Error) {
    super(cause.message, { cause });
    this.name = 'VaultUnavailableError';
  }
}

type PersistedAuth = Pick<AuthState, 'isLoggedIn' | 'userId' | 'homeserverUrl' | 'displayName' | 'avatarUrl'>;

// Local storage for the persisted part. A record that cannot be read counts
// as absent, so the store still counts as restored and the routes open.
const authStorage: PersistStorage<PersistedAuth> = {
  getItem(name) {
    try {
      const text = globalThis.localStorage?.getItem(name);
      if (!text) return null;
      const record: unknown = JSON.parse(text);
      return record && typeof record === 'object' ? (record as StorageValue<PersistedAuth>) : null;
    } catch (err) {
      console.warn(`[store] Ignoring unreadable record "${name}":`, err);
      return null;
    }
  },
  setItem(name, value) {
    try {
      globalThis.localStorage?.setItem(name, JSON.stringify(value));
    } catch (err) {
      console.warn(`[store] Cannot write "${name}":`, err);
    }
  },
  removeItem(name) {
    try {
      globalThis.localStorage?.removeItem(name);
    } catch (err) {
      console.warn(`[store] Cannot remove "${name}":`, err);
    }
  },
};

// Takes from a stored record only fields of the right type.
function readPersisted(stored: unknown): Partial<PersistedAuth> {
  const r = (stored && typeof stored === 'object' ? stored : {}) as Record<string, unknown>;
  const text = (v: unknown) => (typeof v === 'string' ? v : null);
  return {
    isLoggedIn: r.isLoggedIn === true,
    userId: text(r.userId),
    homeserverUrl: text(r.homeserverUrl),
    displayName: text(r.displayName),
    avatarUrl: text(r.avatarUrl),
  };
}

const signedOut = {
  isLoggedIn: false,
  accessToken: null,
  userId: null,
  deviceId: null,
  homeserverUrl: null,
  displayName: null,
  avatarUrl: null,
};

export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      ...signedOut,

      async setCredentials({ accessToken, userId, deviceId, homeserverUrl, storeKey }) {
        await Promise.all([
          setSecret(SECRET_KEYS.accessToken, accessToken),
          setSecret(SECRET_KEYS.deviceId, deviceId),
          ...(storeKey ? [setSecret(SECRET_KEYS.storeKey, encodeStoreKey(storeKey))] : []),
        ]);
        set({ isLoggedIn: true, accessToken, userId, deviceId, homeserverUrl });
      },

      setProfile(displayName, avatarUrl) {
        set({ displayName, avatarUrl });
      },

      async hydrateSecrets() {
        const [accessToken, deviceId, storeKeyText] = await Promise.all([
          getSecret(SECRET_KEYS.accessToken),
          getSecret(SECRET_KEYS.deviceId),
          getSecret(SECRET_KEYS.storeKey),
        ]);
        const failure = vaultFailure();
        if ((!accessToken || !deviceId) && failure) throw new VaultUnavailableError(failure);
        set({ accessToken, deviceId });
        return { accessToken, deviceId, storeKey: storeKeyText ? decodeStoreKey(storeKeyText) : null };
      },

      logout() {
        tearDownSession(() => set({ ...signedOut }));
      },

      signOut() {
        signingOut ??= endSessionThenLogout().finally(() => {
          signingOut = null;
        });
        return signingOut;
      },
    }),
    {
      name: 'vexlorin-auth',
      version: 0,
      storage: sessionRecords(authStorage),
      partialize: (s): PersistedAuth => ({
        isLoggedIn: s.isLoggedIn,
        userId: s.userId,
        homeserverUrl: s.homeserverUrl,
        displayName: s.displayName,
        avatarUrl: s.avatarUrl,
      }),
      merge: (stored, current) => ({ ...current, ...readPersisted(stored) }),
      // Restored at its place in the page's start-up (restoreAuthStore).
      skipHydration: true,
    },
  ),
);

// Restores AuthStore from local storage; called at its place in the page's
// start-up. Synchronous with local storage.
export function restoreAuthStore(): void {
  void useAuthStore.persist.rehydrate();
}

// Resolves once AuthStore has been restored.
export function waitForAuthHydration(): Promise<void> {
  const p = useAuthStore.persist;
  if (p.hasHydrated()) return Promise.resolve();
  return new Promise((resolve) => {
    const off = p.onFinishHydration(() => {
      off();
      resolve();
    });
    if (p.hasHydrated()) {
      off();
      resolve();
    }
  });
}

let signingOut: Promise<void> | null = null;

/** While the user's sign-out runs, the server ending the token is its own doing. */
export function isSigningOut(): boolean {
  return signingOut !== null;
}

// Asks the homeserver to end the session (at most a few seconds, whatever
// the answer: offline, a token that is already dead, a server error), then
// tears the session down locally. Without a known token only the local
// teardown runs. When the homeserver could not be reached, the login page
// says afterwards that the device may still be signed in there.
async function endSessionThenLogout(): Promise<void> {
  const client = getClient();
  const state = useAuthStore.getState();
  const accessToken = client?.getAccessToken() ?? state.accessToken;
  const homeserverUrl = client?.getHomeserverUrl() ?? state.homeserverUrl;
  let unheard = false;
  if (accessToken && homeserverUrl) {
    const outcome = await endServerSession(getHttpFetch(), homeserverUrl, accessToken);
    if (outcome !== 'ended') console.warn(`The homeserver did not end the session (${outcome}); signing out locally.`);
    unheard = outcome === 'unreachable' || outcome === 'timed-out';
  }
  useAuthStore.getState().logout();
  if (unheard) useSessionEndStore.getState().announce('notEndedOnServer');
}
