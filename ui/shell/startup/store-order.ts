// The order in which start-up creates the stores, after SettingsStore and
// localisation. Each area registers its own stores under these names (in its
// register.ts, or the shell in shell-stores.ts); a name nobody registered yet
// (its area is not built) is skipped. Creating an in-memory store only pins
// its place; a persisted one restores itself from local storage when created.

import { Registry } from '../slots/registry';

// Each line: the owning area, and what creating the store does beyond pinning
// its place.
export const STORE_ORDER = [
  'CallStore', // calls: the call in progress and who is in which voice channel
  'DeviceVerificationStore', // encryption: device verification requests
  'RoomStore', // sync: room summaries, selections and the sync state
  'ChannelPrefsStore', // sync, persisted: favourites, mutes and notification levels
  'CategoryStore', // sync: the sections of each space
  'MessageStore', // conversation: message lists per room
  'TypingStore', // conversation: typing lines
  'ComposerStore', // composer: the reply or edit target and the drafts
  'PresenceStore', // sync: presences, the user's own among them
  'MemberStore', // sync: members per room
  'EmojiPackStore', // sync: custom emoji of the user and of the rooms
  'OfflineQueueStore', // composer, persisted: the window's online/offline listeners go in right after it, once per page
  'BridgeStore', // sync: bridges per room
  'LiveLocationStore', // composer: live-location shares
  'MediaBrowserStore', // media: the media browser
  'UiStore', // shell: which panels and dialogs are open
  'IdentityVerificationStore', // identity: the identity-verification service's state
  'StaffStore', // identity: the staff status
  'NavStackStore', // shell: the mobile navigation stack
  'CustomizationStore', // shell, persisted: custom accent colour and background
  'AuthStore', // session, persisted: the routes wait for its restore; in the host the window controls start loading right after it
  'ChannelOrderStore', // navigation, persisted: channel order per space
] as const;

export type StoreName = (typeof STORE_ORDER)[number];

export interface StoreEntry {
  /** Creates the store; a persisted one restores itself synchronously. */
  create(): void;
  /** Runs right after `create`, once per page load (the offline queue's window listeners). */
  afterCreate?(): void;
}

const entries = new Registry<StoreName, StoreEntry>('store');

/** Registers a store at its place in the order; a second registration of a name throws. */
export function registerStore(name: StoreName, entry: StoreEntry): void {
  entries.register(name, entry);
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
