// Plugs the room model into the page: the shell's rooms slot, and the
// session's client listeners, sync state and sign-out resets. Imported by the
// main module before start-up runs.
import { registerClientListeners, registerSessionStore, registerSyncState } from '@/session/session-links';
import { attachClientListeners, detachClientListeners } from './sync-wiring';
import { useRoomStore } from './room-store';
import { useCategoryStore } from './category-store';
import { useBridgeStore } from './bridge-store';
import { useEmojiPackStore } from './emoji-pack-store';
import { provideRoomStoreLink } from './rooms-link';

provideRoomStoreLink();
registerClientListeners({ attach: attachClientListeners, detach: detachClientListeners });
registerSyncState(() => useRoomStore((s) => s.syncState));
registerSessionStore('RoomStore', () => useRoomStore.getState().resetState());
registerSessionStore('CategoryStore', () => useCategoryStore.getState().resetState());
registerSessionStore('BridgeStore', () => useBridgeStore.getState().resetState());
registerSessionStore('EmojiPackStore', () => useEmojiPackStore.getState().resetState());
