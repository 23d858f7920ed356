import type { PersistStorage, StorageValue } from 'zustand/middleware';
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
