// The library's IndexedDB sync store, written only when a sync brought
// something to keep. The library rewrites the whole accumulated sync (every
// room's state and recent timeline) every five minutes, also when the syncs
// since the last write were all empty: with many rooms that costs the page
// a large serialisation and the storage a rewrite of megabytes for a new
// sync token alone. Holding that write back until a sync brings data keeps
// what is stored correct: a start from the older token gets the same empty
// answer from the homeserver.

import { IndexedDBStore } from 'matrix-js-sdk';

type SyncData = Parameters<IndexedDBStore['setSyncData']>[0];

// Parts of a sync that are not kept in the store, or say only how many keys the device has left.
const NOT_STORED = new Set([
  'next_batch',
  'device_one_time_keys_count',
  'device_unused_fallback_key_types',
  'org.matrix.msc2732.device_unused_fallback_key_types',
]);

// Nesting looked into before a value counts as data (an empty sync is shallow).
const MAX_DEPTH = 4;

function holdsData(value: unknown, depth: number): boolean {
  if (value === null || value === undefined) return false;
  if (Array.isArray(value)) return value.length > 0;
  if (typeof value !== 'object') return true;
  if (depth >= MAX_DEPTH) return true;
  for (const inner of Object.values(value)) if (holdsData(inner, depth + 1)) return true;
  return false;
}

/** Whether a sync response carries anything besides its token and the key counts. */
export function isEmptySync(data: SyncData): boolean {
  for (const [key, value] of Object.entries(data)) if (!NOT_STORED.has(key) && holdsData(value, 1)) return false;
  return true;
}

export class SyncStore extends IndexedDBStore {
  // Whether syncs since the last write brought data; the first write after start-up always runs.
  private unsaved = true;

  public constructor(opts: ConstructorParameters<typeof IndexedDBStore>[0]) {
    super(opts);
    const setSyncData = this.setSyncData;
    this.setSyncData = (data) => {
      if (!isEmptySync(data)) this.unsaved = true;
      return setSyncData(data);
    };
  }

  /** As the library's save, but a due write of nothing new is left out (a forced one still runs). */
  public override save(force = false): Promise<void> {
    if (!force && !this.unsaved) return Promise.resolve();
    if (force || this.wantsSave()) this.unsaved = false;
    return super.save(force);
  }
}
