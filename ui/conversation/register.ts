// Plugs the conversation view into the page: its stores into start-up and
// sign-out, its panes into the layouts and the open thread into the shell's
// rooms slot. Imported by the main module before start-up runs.
import { registerSessionStore, getClient } from '@/session';
import { registerStore } from '@/shell/startup/store-order';
import { providePanel } from '@/shell/slots/panels';
import { provideThreadLink } from '@/sync';
import { useMessageStore } from './message-store';
import { useTypingStore } from './typing-store';
import { ChatView } from './views/chat-view';
import { ThreadPanel } from './views/thread-panel';
import { GlobalSearch } from './views/global-search';
import { MessageContextMenu } from './views/message-context-menu';
import { connectMediaBrowser } from '@/shell/stores/ui-store';
import { useMediaBrowserStore } from './media-browser/media-browser-store';
import { LazyMediaBrowser } from './media-browser/lazy-media-browser';
import { provideMarkRead } from '@/navigation';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { markRoomRead } from './read-receipts';

registerStore('MessageStore', { create: () => void useMessageStore.getState() });
registerStore('TypingStore', { create: () => void useTypingStore.getState() });

registerSessionStore('TypingStore', () => useTypingStore.getState().resetState());
registerSessionStore('MessageStore', () => useMessageStore.getState().resetState());

// The media browser: its store here, its dialog's code fetched when a layout first shows.
registerStore('MediaBrowserStore', { create: () => void useMediaBrowserStore.getState() });
registerSessionStore('MediaBrowserStore', () => useMediaBrowserStore.getState().resetState());
connectMediaBrowser(() => useMediaBrowserStore.getState().openMediaBrowser());
providePanel('MediaBrowserModal', LazyMediaBrowser);

provideThreadLink({
  useActiveThreadId: () => useMessageStore((s) => s.activeThreadId),
  closeThread: () => useMessageStore.getState().closeThread(),
});

// The channel menu's "Mark as Read" sends the same receipts as the timeline.
provideMarkRead((roomId) => markRoomRead(getClient(), roomId, useSettingsStore.getState().sendReadReceipts));

providePanel('ChatView', ChatView);
providePanel('ThreadPanel', ThreadPanel);
providePanel('GlobalSearch', GlobalSearch);
providePanel('MessageContextMenu', MessageContextMenu);
