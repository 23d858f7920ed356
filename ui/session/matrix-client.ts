// The one Matrix session client of the window: created with its sync store
// and the encryption engine (in IndexedDB, or in memory for a session the
// vault does not keep), started, replaced or destroyed here, and handed to
// every other module through getClient / useMatrixClient. The local
// databases are deleted here too, also those a deletion left behind.

import { useSyncExternalStore } from 'react';
import { createClient, HttpApiEvent, MemoryStore, SetPresence, type MatrixClient } from 'matrix-js-sdk';
import type { SecretStorageKeyDescription } from 'matrix-js-sdk/lib/secret-storage';
import { getHttpFetch } from './http-fetch';
import { localPartOf } from './logic/homeserver';
import { SyncStore } from './sync-store';
import { thumbnailAddress } from './media-address';

export const SYNC_STORE_NAME = 'vexlorin-matrix-store';

// The databases of a session as the library names them: the sync store gets
// its "matrix-js-sdk:" prefix, the encryption engine keeps a store and its
// meta store. Used where the page cannot list its databases.
export const SESSION_DATABASES = [`matrix-js-sdk:${SYNC_STORE_NAME}`, 'matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk::matrix-sdk-crypto-meta'];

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
// Sync stores of clients that were stopped, held weakly (a store no longer
// in use is not kept alive for this): what a blocked deletion closes.
let stoppedStores: WeakRef<SyncStore>[] = [];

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
    fetchFn: notingAnswers(getHttpFetch(), versionsAnswered),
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
  noteStopped(client);
}

function noteStopped(client: MatrixClient): void {
  stoppedStores = stoppedStores.filter((ref) => ref.deref() !== undefined);
  if (client.store instanceof SyncStore) stoppedStores.push(new WeakRef(client.store));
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

async function stopClient(client: MatrixClient): Promise<void> {
  try {
    client.stopClient();
  } finally {
    noteStopped(client);
  }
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
    await stopClient(client);
  } catch (err) {
    console.warn('Error stopping Matrix client:', err);
  }
  if (current === client) setCurrent(null);
}

// ---- local databases ----

// Names of databases whose deletion has not completed yet, kept across
// starts: a deletion the program did not live to see is done at the next
// start, before anything else.
export const PENDING_DELETIONS_KEY = 'vexlorin-pending-database-deletions';

// How long a deletion that the browser reports as blocked (a connection
// still open) may take before it counts as not done.
export const BLOCKED_DELETION_WAIT_MS = 5_000;

/** A database that was still held open when its deletion had to be done. */
export class DatabaseBlockedError extends Error {
  constructor(name: string) {
    super(`the database "${name}" is still in use and was not deleted`);
    this.name = 'DatabaseBlockedError';
  }
}

function pendingDeletions(): string[] {
  try {
    const list: unknown = JSON.parse(globalThis.localStorage?.getItem(PENDING_DELETIONS_KEY) ?? '[]');
    return Array.isArray(list) ? list.filter((n): n is string => typeof n === 'string' && n.length > 0) : [];
  } catch {
    return [];
  }
}

function setPendingDeletions(names: string[]): void {
  try {
    if (names.length === 0) globalThis.localStorage?.removeItem(PENDING_DELETIONS_KEY);
    else globalThis.localStorage?.setItem(PENDING_DELETIONS_KEY, JSON.stringify(names));
  } catch {
    // without storage a deletion that does not complete is not retried at the next start
  }
}

function markPending(names: readonly string[]): void {
  const pending = pendingDeletions();
  setPendingDeletions([...pending, ...names.filter((n) => !pending.includes(n))]);
}

function unmarkPending(name: string): void {
  setPendingDeletions(pendingDeletions().filter((n) => n !== name));
}

// Closes what this page still holds open of the databases: the sync stores
// of stopped clients. (A stopped client's encryption engine closes its own.)
function closeStoppedStores(): void {
  for (const ref of stoppedStores) {
    ref
      .deref()
      ?.destroy()
      .catch((err: unknown) => console.warn('Could not close a stopped sync store:', err));
  }
  stoppedStores = [];
}

// Deletes one database. A deletion reported as blocked is not done yet: what
// this page holds open is closed and the deletion asked again; it completes
// once the last connection has closed, and counts as not done when that
// takes longer than `blockedWaitMs` (it still completes later, and the
// database stays marked for the next start until it has).
function deleteDatabase(name: string, blockedWaitMs: number): Promise<void> {
  return new Promise((resolve, reject) => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let settled = false;
    const done = () => {
      unmarkPending(name);
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve();
    };
    const failed = (err: unknown) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      reject(err instanceof Error ? err : new Error(`could not delete database ${name}`));
    };
    const request = (onBlocked: () => void) => {
      const req = globalThis.indexedDB.deleteDatabase(name);
      req.onsuccess = done;
      req.onerror = () => failed(req.error);
      req.onblocked = onBlocked;
    };
    request(() => {
      if (timer !== undefined) return;
      timer = setTimeout(() => failed(new DatabaseBlockedError(name)), blockedWaitMs);
      closeStoppedStores();
      request(() => {});
    });
  });
}

async function listDatabases(): Promise<string[] | null> {
  const idb = globalThis.indexedDB as IDBFactory & { databases?: () => Promise<IDBDatabaseInfo[]> };
  if (typeof idb.databases !== 'function') return null;
  try {
    return (await idb.databases()).map((d) => d.name).filter((n): n is string => typeof n === 'string' && n.length > 0);
  } catch {
    return null;
  }
}

// Deletes the named databases, all at once; fails when any deletion failed
// or stayed blocked. `ignoreFailures`: for guessed names, which may not exist.
async function deleteDatabases(names: readonly string[], blockedWaitMs: number, ignoreFailures = false): Promise<void> {
  if (names.length === 0) return;
  markPending(names);
  const results = await Promise.allSettled(names.map((n) => deleteDatabase(n, blockedWaitMs)));
  if (ignoreFailures) return;
  const failure = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failure) throw failure.reason;
}

// Deletes every IndexedDB database of the page (or, where the page cannot
// list them, the session's known databases). A database still held open
// past the wait makes it fail; that one is deleted at the next start.
export async function clearAllDatabases({ blockedWaitMs = BLOCKED_DELETION_WAIT_MS } = {}): Promise<void> {
  if (!globalThis.indexedDB) return;
  const names = await listDatabases();
  if (names) return deleteDatabases([...new Set([...names, ...pendingDeletions()])], blockedWaitMs);
  // Guessed names: a database that is not there, or will not go, does not stop the others.
  await deleteDatabases([...new Set([...SESSION_DATABASES, ...pendingDeletions()])], blockedWaitMs, true);
}

/**
 * Run at the start of the page, before anything else: deletes the databases
 * an earlier page left behind. In a browser, which keeps no session across
 * loads and no session data on disk, that is every database (also those of
 * an older version, which kept its stores in IndexedDB); in the desktop app
 * those whose deletion did not complete. Never fails; a database still held
 * open stays marked for the next start.
 */
export async function deleteLeftDatabases({ everything = false, blockedWaitMs = BLOCKED_DELETION_WAIT_MS } = {}): Promise<void> {
  if (!globalThis.indexedDB) return;
  try {
    if (everything) await clearAllDatabases({ blockedWaitMs });
    else await deleteDatabases(pendingDeletions(), blockedWaitMs);
  } catch (err) {
    console.warn('Databases left by an earlier session could not be deleted yet:', err);
  }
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
