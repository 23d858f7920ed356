// The page's local databases: the session's sync store and the encryption
// engine's stores. They are deleted when a session ends or a new one begins,
// and at the start those whose deletion an earlier page did not see through.
// Every wait on a deletion is bounded: a database that will not go stays
// marked and is deleted at the next start, and nothing waits for it. What
// the page itself still holds open of a database is closed first
// (held-open-connections.ts).

import { closeHeldConnections } from './held-open-connections';

export const SYNC_STORE_NAME = 'vexlorin-matrix-store';

// The databases of a session as the library names them: the sync store gets
// its "matrix-js-sdk:" prefix, the encryption engine keeps a store and its
// meta store. Used where the page cannot list its databases.
export const SESSION_DATABASES = [`matrix-js-sdk:${SYNC_STORE_NAME}`, 'matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk::matrix-sdk-crypto-meta'];

// Names of databases whose deletion has not completed yet, kept across
// starts: a deletion the program did not live to see is done at the next
// start, before anything else.
export const PENDING_DELETIONS_KEY = 'vexlorin-pending-database-deletions';

// How long a deletion may take before it counts as not done: one held up by
// a connection that stays open (another tab), or queued behind such a one.
export const DELETION_WAIT_MS = 5_000;

/** A database that was still held open when its deletion had to be done. */
export class DatabaseBlockedError extends Error {
  constructor(name: string) {
    super(`the database "${name}" is still in use and was not deleted`);
    this.name = 'DatabaseBlockedError';
  }
}

// ---- deletions not completed ----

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

// ---- deleting ----

// Deletes one database, after closing what this page holds of it. A
// deletion another holder keeps waiting (or one queued behind such a one)
// counts as not done after `waitMs`; it still completes later, and the
// database stays marked for the next start until it has.
function deleteDatabase(factory: IDBFactory, name: string, waitMs: number): Promise<void> {
  closeHeldConnections(factory, name);
  return new Promise((resolve, reject) => {
    let settled = false;
    const timer = setTimeout(() => failed(new DatabaseBlockedError(name)), waitMs);
    function failed(err: unknown) {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      reject(err instanceof Error ? err : new Error(`could not delete database ${name}`));
    }
    const done = () => {
      unmarkPending(name);
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      resolve();
    };
    let askedAgain = false;
    const request = () => {
      const req = factory.deleteDatabase(name);
      req.onsuccess = done;
      req.onerror = () => failed(req.error);
      // Blocked: a connection opened since is closed, and the deletion asked again.
      req.onblocked = () => {
        if (askedAgain) return;
        askedAgain = true;
        closeHeldConnections(factory, name);
        request();
      };
    };
    request();
  });
}

// The names of the page's databases, or null where the page cannot list
// them (or does not within the wait).
async function listDatabases(factory: IDBFactory, waitMs: number): Promise<string[] | null> {
  const list = (factory as IDBFactory & { databases?: () => Promise<IDBDatabaseInfo[]> }).databases;
  if (typeof list !== 'function') return null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((resolve) => {
    timer = setTimeout(() => resolve(null), waitMs);
  });
  try {
    const infos = await Promise.race([list.call(factory), late]);
    return infos ? infos.map((d) => d.name).filter((n): n is string => typeof n === 'string' && n.length > 0) : null;
  } catch {
    return null;
  } finally {
    clearTimeout(timer);
  }
}

// Deletes the named databases, all at once; fails when any deletion failed
// or was not done in time. `ignoreFailures`: for guessed names, which may not exist.
async function deleteDatabases(factory: IDBFactory, names: readonly string[], waitMs: number, ignoreFailures = false): Promise<void> {
  if (names.length === 0) return;
  markPending(names);
  const results = await Promise.allSettled(names.map((n) => deleteDatabase(factory, n, waitMs)));
  if (ignoreFailures) return;
  const failure = results.find((r): r is PromiseRejectedResult => r.status === 'rejected');
  if (failure) throw failure.reason;
}

/**
 * Deletes every IndexedDB database of the page (or, where the page cannot
 * list them, the session's known databases). Settles within about twice
 * `waitMs`; a database still held open past the wait makes it fail, and that
 * one is deleted at the next start.
 */
export async function clearAllDatabases({ waitMs = DELETION_WAIT_MS } = {}): Promise<void> {
  const factory = globalThis.indexedDB;
  if (!factory) return;
  const names = await listDatabases(factory, waitMs);
  if (names) return deleteDatabases(factory, [...new Set([...names, ...pendingDeletions()])], waitMs);
  // Guessed names: a database that is not there, or will not go, does not stop the others.
  await deleteDatabases(factory, [...new Set([...SESSION_DATABASES, ...pendingDeletions()])], waitMs, true);
}

/**
 * Run at the start of the page, before anything else: deletes the databases
 * an earlier page left behind. In a browser, which keeps no session across
 * loads and no session data on disk, that is every database (also those of
 * an older version, which kept its stores in IndexedDB); in the desktop app
 * those whose deletion did not complete. Never fails; a database still held
 * open stays marked for the next start.
 */
export async function deleteLeftDatabases({ everything = false, waitMs = DELETION_WAIT_MS } = {}): Promise<void> {
  const factory = globalThis.indexedDB;
  if (!factory) return;
  try {
    if (everything) await clearAllDatabases({ waitMs });
    else await deleteDatabases(factory, pendingDeletions(), waitMs);
  } catch (err) {
    console.warn('Databases left by an earlier session could not be deleted yet:', err);
  }
}
