// Plugs the conversation view into the page: its stores into start-up and
// sign-out, its panes into the layouts and the open thread into the shell's
// rooms slot. Imported by the
// main module before start-up runs.
import { registerSessionStore } from '@/session/session-links';
import { registerStore } from '@/shell/startup/store-order';
import { providePanel } from '@/shell/slots/panels';
import { provideThreadLink } from '@/sync/rooms-link';
import { useMessageStore } from './message-store';
import { useTypingStore } from './typing-store';
import { usePresenceStore } from './presence-store';
import { useMemberStore } from './member-store';
import { ChatView } from './views/chat-view';
import { ChannelSidebar } from './views/channel-sidebar';

registerStore('MessageStore', { create: () => void useMessageStore.getState() });
registerStore('TypingStore', { create: () => void useTypingStore.getState() });
registerStore('PresenceStore', { create: () => void usePresenceStore.getState() });
registerStore('MemberStore', { create: () => void useMemberStore.getState() });

registerSessionStore('MemberStore', () => useMemberStore.getState().resetState());
registerSessionStore('PresenceStore', () => usePresenceStore.getState().resetState());
registerSessionStore('TypingStore', () => useTypingStore.getState().resetState());
registerSessionStore('MessageStore', () => useMessageStore.getState().resetState());

provideThreadLink({
  useActiveThreadId: () => useMessageStore((s) => s.activeThreadId),
  closeThread: () => useMessageStore.getState().closeThread(),
});

providePanel('ChatView', ChatView);
providePanel('ChannelSidebar', ChannelSidebar);
