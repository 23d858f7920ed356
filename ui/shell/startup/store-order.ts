// The order in which start-up creates the stores after SettingsStore and
// localisation. Each subsystem registers its stores under their names; a
// name nobody registered is skipped.

export const STORE_ORDER = [
  'CallStore',
  'DeviceVerificationStore',
  'RoomStore',
  'ChannelPrefsStore',
  'CategoryStore',
  'MessageStore',
  'TypingStore',
  'PresenceStore',
  'MemberStore',
  'EmojiPackStore',
  'OfflineQueueStore',
  'BridgeStore',
  'LiveLocationStore',
  'MediaBrowserStore',
  'UiStore',
  'IdentityVerificationStore',
  'StaffStore',
  'NavStackStore',
  'CustomizationStore',
  'AuthStore',
  'ChannelOrderStore',
] as const;

export type StoreName = (typeof STORE_ORDER)[number];

export interface StoreEntry {
  /** Creates the store; a persisted one restores itself synchronously. */
  create(): void;
  /** Runs right after `create`, once per page load (the offline queue's window listeners). */
  afterCreate?(): void;
}

const entries = new Map<StoreName, StoreEntry>();

export function registerStore(name: StoreName, entry: StoreEntry): void {
  entries.set(name, entry);
}

/**
 * Creates every registered store in order. `between` runs right after the
 * named store, before the next one is created.
 */
export function createStoresInOrder(between: Partial<Record<StoreName, () => void>> = {}): StoreName[] {
  const created: StoreName[] = [];
  for (const name of STORE_ORDER) {
    const entry = entries.get(name);
    if (entry) {
      entry.create();
      entry.afterCreate?.();
      created.push(name);
    }
    between[name]?.();
  }
  return created;
}
