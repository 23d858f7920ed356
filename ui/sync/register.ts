// Plugs the room model into the page: the shell's rooms slot, and the
// session's client listeners, sync state and sign-out resets (rooms, members
// and presences). Imported by the main module before start-up runs.
import { provideRoomModel, registerSessionStore } from '@/session';
import { registerStore } from '@/shell/startup/store-order';
import { attachClientListeners, detachClientListeners } from './sync-wiring';
import { useRoomStore } from './room-store';
import { useCategoryStore } from './category-store';
import { useChannelPrefsStore } from './channel-prefs-store';
import { useBridgeStore } from './bridge-store';
import { useEmojiPackStore } from './emoji-pack-store';
import { provideRoomStoreLink } from './rooms-link';
import { useMemberStore } from './member-store';
import { usePresenceStore } from './presence-store';

provideRoomStoreLink();
provideRoomModel({
  listeners: { attach: attachClientListeners, detach: detachClientListeners },
  useSyncState: () => useRoomStore((s) => s.syncState),
});

// In-memory stores exist from their module's first import, and the channel
// preferences restore themselves then; creating them at start-up only pins
// their place in the order.
registerStore('RoomStore', { create: () => void useRoomStore.getState() });
registerStore('ChannelPrefsStore', { create: () => void useChannelPrefsStore.getState() });
registerStore('CategoryStore', { create: () => void useCategoryStore.getState() });
registerStore('EmojiPackStore', { create: () => void useEmojiPackStore.getState() });
registerStore('BridgeStore', { create: () => void useBridgeStore.getState() });
registerStore('PresenceStore', { create: () => void usePresenceStore.getState() });
registerStore('MemberStore', { create: () => void useMemberStore.getState() });

registerSessionStore('RoomStore', () => useRoomStore.getState().resetState());
registerSessionStore('CategoryStore', () => useCategoryStore.getState().resetState());
registerSessionStore('BridgeStore', () => useBridgeStore.getState().resetState());
registerSessionStore('EmojiPackStore', () => useEmojiPackStore.getState().resetState());
registerSessionStore('MemberStore', () => useMemberStore.getState().resetState());
registerSessionStore('PresenceStore', () => usePresenceStore.getState().resetState());
