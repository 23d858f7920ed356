import type { PersistStorage, StorageValue } from 'zustand/middleware';
import { isHost } from '../host/host-bridge';
import { parseStoredRecord } from './logic/stored-record';

/**
 * Local-storage access for persisted stores. A record that cannot be read is
 * treated as absent (with a warning), so the store starts from its defaults,
 * counts as restored, and its next change writes a sound record.
 */
export function recordStorage<S>(): PersistStorage<S> {
  return {
    getItem(name) {
      let text: string | null;
      try {
        text = window.localStorage.getItem(name);
      } catch (err) {
        console.warn(`[store] Cannot read "${name}":`, err);
        return null;
      }
      if (text === null) return null;
      const record = parseStoredRecord(text);
      if (!record) {
        console.warn(`[store] Ignoring unreadable record "${name}"`);
        return null;
      }
      return record as unknown as StorageValue<S>;
    },
    setItem(name, value) {
      try {
        window.localStorage.setItem(name, JSON.stringify(value));
      } catch (err) {
        console.warn(`[store] Cannot write "${name}":`, err);
      }
    },
    removeItem(name) {
      try {
        window.localStorage.removeItem(name);
      } catch (err) {
        console.warn(`[store] Cannot remove "${name}":`, err);
      }
    },
  };
}

// ---- records of the signed-in session ----

// Whether the signed-in session is kept in memory only, so that nothing of it
// may reach the disk: always in a browser; the session area adds the desktop
// app without a keyring.
let sessionInMemory: () => boolean = () => !isHost();

/** Tells the session records which sessions are kept in memory only (the session area does). */
export function keepSessionRecordsInMemoryWhile(inMemory: () => boolean): void {
  sessionInMemory = inMemory;
}

/**
 * `storage` for a record that belongs to the signed-in session (who it is,
 * its own appearance). While the session is kept in memory only, the store's
 * own state is the one copy, which sign-out empties and the end of the page
 * takes with it: nothing is written or read, so nothing is left on disk to
 * clear however the session ends. A record an earlier version left under the
 * key is removed instead.
 */
export function sessionRecords<S>(storage: PersistStorage<S>): PersistStorage<S> {
  return {
    getItem(name) {
      if (!sessionInMemory()) return storage.getItem(name);
      void storage.removeItem(name);
      return null;
    },
    setItem: (name, value) => (sessionInMemory() ? storage.removeItem(name) : storage.setItem(name, value)),
    removeItem: (name) => storage.removeItem(name),
  };
}
