// The page's local databases: deletions that are blocked, queued or left
// behind.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { clearAllDatabases, DatabaseBlockedError, deleteLeftDatabases, PENDING_DELETIONS_KEY } from './local-databases';
import { stubLocalStorage } from './test-support/local-storage';

const names = async () => (await indexedDB.databases()).map((d) => d.name).sort();

describe('clearAllDatabases', () => {
  const deleted: string[] = [];
  function withoutListing(onDelete: (name: string, req: Record<string, unknown>) => void) {
    deleted.length = 0;
    vi.stubGlobal('indexedDB', {
      deleteDatabase(name: string) {
        deleted.push(name);
        const req: Record<string, unknown> = {};
        setTimeout(() => onDelete(name, req));
        return req;
      },
    });
  }
  afterEach(() => vi.unstubAllGlobals());

  test('without database listing it deletes the sync store and both encryption databases, ignoring failures', async () => {
    withoutListing((name, req) => (name.includes('meta') ? (req.onerror as () => void)() : (req.onsuccess as () => void)()));
    await expect(clearAllDatabases()).resolves.toBeUndefined();
    expect(deleted).toEqual(['matrix-js-sdk:vexlorin-matrix-store', 'matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk::matrix-sdk-crypto-meta']);
  });
});

describe('a deletion that does not complete', () => {
  let storage: Map<string, string>;
  const pending = () => JSON.parse(storage.get(PENDING_DELETIONS_KEY) ?? '[]') as string[];
  // A connection of someone else that stays open through the deletion (it ignores the request to close).
  const holdOpen = (name: string) =>
    new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open(name);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  beforeEach(() => {
    storage = stubLocalStorage();
    vi.stubGlobal('indexedDB', new IDBFactory());
  });
  afterEach(() => vi.unstubAllGlobals());

  test('is not done while the database is held open; it stays marked until it completes, once the holder has closed', async () => {
    const holder = await holdOpen('matrix-js-sdk::matrix-sdk-crypto');
    (await holdOpen('matrix-js-sdk:vexlorin-matrix-store')).close();
    await expect(clearAllDatabases({ waitMs: 50 })).rejects.toThrow(DatabaseBlockedError);
    expect(await names()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);
    expect(pending()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);

    holder.close();
    await vi.waitFor(async () => expect(await names()).toEqual([]));
    expect(storage.has(PENDING_DELETIONS_KEY)).toBe(false);
  });

  test('a deletion queued behind a blocked one is given up after the wait as well, and completes with it later', async () => {
    const holder = await holdOpen('matrix-js-sdk::matrix-sdk-crypto');
    await expect(clearAllDatabases({ waitMs: 50 })).rejects.toThrow(DatabaseBlockedError);
    // The next sign-in's clean-up: its deletion waits behind the first, which is never reported to it as blocked.
    await expect(clearAllDatabases({ waitMs: 200 })).rejects.toThrow(DatabaseBlockedError);
    expect(pending()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);
    holder.close();
    await vi.waitFor(async () => expect(await names()).toEqual([]));
    expect(storage.has(PENDING_DELETIONS_KEY)).toBe(false);
  });

  test.each([
    ['the desktop app', false, ['matrix-js-sdk:vexlorin-matrix-store']],
    ['a browser', true, []],
  ])('left marked when the program quits: %s deletes it at the next start', async (_name, everything, left) => {
    for (const name of ['matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk:vexlorin-matrix-store']) (await holdOpen(name)).close();
    storage.set(PENDING_DELETIONS_KEY, JSON.stringify(['matrix-js-sdk::matrix-sdk-crypto']));
    await deleteLeftDatabases({ everything });
    expect(await names()).toEqual(left);
    expect(storage.has(PENDING_DELETIONS_KEY)).toBe(false);
  });

  test('still held at the start: the start goes on after the wait, and the mark stays', async () => {
    const holder = await holdOpen('matrix-js-sdk::matrix-sdk-crypto');
    storage.set(PENDING_DELETIONS_KEY, JSON.stringify(['matrix-js-sdk::matrix-sdk-crypto']));
    await expect(deleteLeftDatabases({ waitMs: 50 })).resolves.toBeUndefined();
    expect(pending()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);
    holder.close();
    await vi.waitFor(async () => expect(await names()).toEqual([]));
  });
});
