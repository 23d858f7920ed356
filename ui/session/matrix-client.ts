// The one Matrix session client of the window: created with its sync store
// and the encryption engine (in IndexedDB, or in memory for a session the
// vault does not keep), started, replaced or destroyed here, and handed to
// every other module through getClient / useMatrixClient. Its databases are
// deleted by local-databases.ts.

import { useSyncExternalStore } from 'react';
import { createClient, HttpApiEvent, MemoryStore, SetPresence, type MatrixClient } from 'matrix-js-sdk';
import type { SecretStorageKeyDescription } from 'matrix-js-sdk/lib/secret-storage';
import { getHttpFetch } from './http-fetch';
import { oneKeyUploadAtATime } from './key-uploads';
import { localPartOf } from './logic/homeserver';
import { SyncStore } from './sync-store';
import { thumbnailAddress } from './media-address';
import { clearAllDatabases, SYNC_STORE_NAME } from './local-databases';
import { watchDatabaseConnections } from './held-open-connections';

export interface ClientOptions {
  // Key of the encryption engine's store (32 bytes); without one the store
  // is not encrypted (sessions from before the key existed).
  storeKey?: Uint8Array | null;
  // A session the vault does not keep (no keyring): the sync store and the
  // encryption engine's stores stay in memory, so no message reaches the disk.
  inMemory?: boolean;
}

let current: MatrixClient | null = null;
let flight: Promise<MatrixClient> | null = null;
// Raised whenever the current client is destroyed: a start that finishes
// after that must not become the current client.
let epoch = 0;
const subscribers = new Set<() => void>();
let cachedKey: { key: Uint8Array<ArrayBuffer>; keyId: string | null } | null = null;
let onSessionLoggedOut: (() => void) | null = null;
// When a session client last had an answer from its homeserver (any status).
let lastAnswerAt = 0;
// Clients whose start did not learn the server's versions: the library built
// their sync filter without knowing what the server understands.
const startedWithoutVersions = new WeakSet<MatrixClient>();
// Those of them whose server has answered its versions since: it is back.
const versionsAnsweredSince = new WeakSet<MatrixClient>();

/** When the homeserver last answered a request of a session client (ms since the epoch; 0 for never). */
export function lastServerAnswerAt(): number {
  return lastAnswerAt;
}

function isVersionsRequest(input: RequestInfo | URL): boolean {
  try {
    const address = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    return new URL(address, globalThis.location?.href).pathname.endsWith('/_matrix/client/versions');
  } catch {
    return false;
  }
}

// Notes every answer of the homeserver; `onVersions` hears each successful answer to a versions request.
function notingAnswers(fetchFn: typeof fetch, onVersions: () => void): typeof fetch {
  return async (input, init) => {
    const response = await fetchFn(input, init);
    lastAnswerAt = Date.now();
    if (response.ok && isVersionsRequest(input)) onVersions();
    return response;
  };
}

/** Who hears that the homeserver refused the live client's token (the library's logged-out event). */
export function setSessionLoggedOutHandler(handler: (() => void) | null): void {
  onSessionLoggedOut = handler;
}

function notify(): void {
  for (const fn of [...subscribers]) {
    try {
      fn();
    } catch {
      // one failing subscriber does not keep the others from hearing
    }
  }
}

function setCurrent(client: MatrixClient | null): void {
  current = client;
  notify();
}

export function getClient(): MatrixClient | null {
  return current;
}

export function subscribeClient(fn: () => void): () => void {
  subscribers.add(fn);
  return () => subscribers.delete(fn);
}

export function useMatrixClient(): MatrixClient | null {
  return useSyncExternalStore(subscribeClient, getClient, getClient);
}

// ---- secret-storage key for the encryption engine's callbacks ----

export function cacheSecretStorageKey(key: Uint8Array, keyId: string | null): void {
  cachedKey = { key: new Uint8Array(key), keyId };
}

export function clearCachedSecretStorageKey(): void {
  cachedKey = null;
}

const cryptoCallbacks = {
  getSecretStorageKey: async ({ keys }: { keys: Record<string, SecretStorageKeyDescription> }): Promise<[string, Uint8Array<ArrayBuffer>] | null> => {
    const ids = Object.keys(keys);
    if (!cachedKey || ids.length === 0) return null;
    const id = cachedKey.keyId !== null && ids.includes(cachedKey.keyId) ? cachedKey.keyId : ids[0];
    return [id, new Uint8Array(cachedKey.key)];
  },
  cacheSecretStorageKey: (keyId: string, _keyInfo: SecretStorageKeyDescription, key: Uint8Array): void => {
    cacheSecretStorageKey(key, keyId);
  },
};

// ---- lifecycle ----

export async function createAndStartClient(
  homeserverUrl: string,
  accessToken: string,
  userId: string,
  deviceId: string,
  options: ClientOptions = {},
): Promise<MatrixClient> {
  // What the stores open is closed again when their databases are deleted.
  if (!options.inMemory) watchDatabaseConnections();
  const store = options.inMemory ? new MemoryStore() : new SyncStore({ indexedDB: globalThis.indexedDB, dbName: SYNC_STORE_NAME });
  // A client that started without the server's versions and is still the
  // session's learns here that the server tells them again (its sync, while
  // failing, keeps asking for them to see whether the server is back).
  const versionsAnswered = () => {
    if (!startedWithoutVersions.has(client) || versionsAnsweredSince.has(client)) return;
    versionsAnsweredSince.add(client);
    if (current === client) notify();
  };
  const client: MatrixClient = createClient({
    baseUrl: homeserverUrl,
    accessToken,
    userId,
    deviceId,
    store,
    timelineSupport: true,
    fetchFn: oneKeyUploadAtATime(notingAnswers(getHttpFetch(), versionsAnswered), userId, deviceId),
    fallbackICEServerAllowed: true,
    iceCandidatePoolSize: 20,
    useE2eForGroupCall: false,
    cryptoCallbacks,
  });
  // Only the session's own client counts: one starting or running. A client
  // replaced or stopping (its session ended already) is not heard.
  const born = epoch;
  client.on(HttpApiEvent.SessionLoggedOut, () => {
    if (born !== epoch || (current !== null && current !== client)) return;
    onSessionLoggedOut?.();
  });
  // Asked alongside the start: the presence the server holds for the user,
  // and the server's versions, which the client's start awaits before its
  // sync begins (the library keeps the answer; after a failure here it asks
  // again then).
  const held = heldPresence(client, userId);
  client.getVersions().catch(() => {});
  try {
    // The sync store and the encryption engine open databases of their own
    // and need nothing of each other, so they start side by side. Both have
    // settled before a failure is handled: the retry wipes the databases,
    // which must not be in use then.
    const ready = await Promise.allSettled([
      store.startup(),
      client.initRustCrypto(options.inMemory ? { useIndexedDB: false } : options.storeKey ? { storageKey: options.storeKey } : {}),
    ]);
    for (const r of ready) if (r.status === 'rejected') throw r.reason;
    const presence = await held;
    await client.startClient({ initialSyncLimit: 20 });
    // The start awaits the versions; when they failed, the library goes on without them.
    if (!(client.canSupport?.size > 0)) startedWithoutVersions.add(client);
    // A sync without `set_presence` makes the user "online". "Away" chosen in
    // an earlier session must survive this one's first sync, which goes out
    // only after the client has fetched its push rules, so this is in time.
    if (presence === 'unavailable') void client.setSyncPresence(SetPresence.Unavailable);
  } catch (err) {
    // A half-started client would keep syncing and hold the databases open.
    stopQuietly(client);
    throw err;
  }
  return client;
}

// How long a start waits for the held presence before it goes on without it.
export const HELD_PRESENCE_WAIT_MS = 3_000;

// The presence the server holds for the user, or null when it does not say
// in time. "offline" is also what a server reports for a user who has simply
// been away from every device, so only "unavailable" is carried over.
async function heldPresence(client: MatrixClient, userId: string): Promise<string | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), HELD_PRESENCE_WAIT_MS);
  });
  try {
    const status = await Promise.race([client.getPresence(userId), late]);
    return typeof status?.presence === 'string' ? status.presence : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

function stopQuietly(client: MatrixClient): void {
  try {
    client.stopClient();
  } catch (err) {
    console.warn('Error stopping Matrix client:', err);
  }
}

/**
 * Whether the current client started without the server's versions (the
 * server could not be reached then). Its sync filter may ask for what the
 * server does not understand, and a retry of that client asks again the
 * same: such a client is rebuilt instead.
 */
export function clientStartedWithoutServer(): boolean {
  return current !== null && startedWithoutVersions.has(current);
}

/**
 * Whether the current client started without the server's versions, and the
 * server has answered them since: rebuilt now, the client would know what the
 * server understands.
 */
export function serverAnsweredSinceStart(): boolean {
  return current !== null && versionsAnsweredSince.has(current);
}

/** `serverAnsweredSinceStart` for views: re-rendered when it changes. */
export function useServerAnsweredSinceStart(): boolean {
  return useSyncExternalStore(subscribeClient, serverAnsweredSinceStart, serverAnsweredSinceStart);
}

// Starts the session client; one start at a time (a second call while one
// runs gets the same client, made with the first call's arguments). A first
// failure wipes the local databases and tries once more.
export function initMatrixClient(
  homeserverUrl: string,
  accessToken: string,
  userId: string,
  deviceId: string,
  options: ClientOptions = {},
): Promise<MatrixClient> {
  if (flight) return flight;
  if (current) {
    stopQuietly(current);
    setCurrent(null);
  }
  const started = epoch;
  const attempt = async (): Promise<MatrixClient> => {
    let client: MatrixClient;
    try {
      client = await createAndStartClient(homeserverUrl, accessToken, userId, deviceId, options);
    } catch (err) {
      console.warn('Client init failed, clearing databases and retrying:', err);
      // A database still held open is deleted before the retry can open it
      // (deletions go first); the retry waits for that.
      await clearAllDatabases().catch((blocked: unknown) => console.warn('Databases not deleted before the retry:', blocked));
      if (started !== epoch) throw new Error('the session ended while its client was starting', { cause: err });
      client = await createAndStartClient(homeserverUrl, accessToken, userId, deviceId, options);
    }
    if (started !== epoch) {
      stopQuietly(client);
      throw new Error('the session ended while its client was starting');
    }
    setCurrent(client);
    return client;
  };
  const mine: Promise<MatrixClient> = attempt().finally(() => {
    if (flight === mine) flight = null;
  });
  flight = mine;
  return mine;
}

// Stops and drops the current client. The client stops at once; it is
// dropped (and the subscribers told) when this promise settles.
export async function destroyMatrixClient(): Promise<void> {
  epoch++;
  const client = current;
  flight = null;
  clearCachedSecretStorageKey();
  if (!client) return;
  try {
    client.stopClient();
  } catch (err) {
    console.warn('Error stopping Matrix client:', err);
  }
  // Dropped a turn later: after the synchronous steps of the sign-out that
  // called this.
  await Promise.resolve();
  if (current === client) setCurrent(null);
}

// ---- profile ----

export interface OwnProfile {
  displayName: string;
  avatarUrl: string | null;
}

// How long the profile may take before the cached user stands in for it.
export const PROFILE_WAIT_MS = 10_000;

export async function fetchOwnProfile(client: MatrixClient): Promise<OwnProfile> {
  const userId = client.getUserId() ?? '';
  const fallbackName = localPartOf(userId) || userId || 'User';
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => reject(new Error('the profile did not come in time')), PROFILE_WAIT_MS);
  });
  try {
    const profile = await Promise.race([client.getProfileInfo(userId), late]);
    return {
      displayName: profile.displayname?.trim() || fallbackName,
      avatarUrl: await thumbnailAddress(profile.avatar_url, 96, 96),
    };
  } catch {
    const user = client.getUser(userId);
    return { displayName: user?.displayName || fallbackName, avatarUrl: await thumbnailAddress(user?.avatarUrl, 96, 96) };
  } finally {
    clearTimeout(timer);
  }
}
