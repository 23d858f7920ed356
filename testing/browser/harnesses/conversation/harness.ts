// The real page, with what a test needs to reach beyond the interface: the
// selections (the space rail is not built yet), the stores the views read,
// and the session client for setting up history.
import { getClient } from '@/session/matrix-client';
import { useRoomStore } from '@/sync/room-store';
import { useMessageStore } from '@/conversation/message-store';
import { useMemberStore } from '@/sync/member-store';
import { useTypingStore } from '@/conversation/typing-store';
import { startReply } from '@/composer';
import { useOfflineQueueStore } from '@/composer/offline-queue-store';
import { switcherResults } from '@/navigation/logic/quick-switcher';
import { useUiStore } from '@/shell/stores/ui-store';
import { useSettingsStore } from '@/shell/stores/settings-store';
import '@/app/main';

function client() {
  const c = getClient();
  if (!c) throw new Error('no session client');
  return c;
}

const harness = {
  selectSpace: (spaceId: string | null) => useRoomStore.getState().selectSpace(spaceId),
  selectRoom: (roomId: string | null) => useRoomStore.getState().selectRoom(roomId),
  /** Selects a room and asks for one of its messages in one step, as the cross-room search does. */
  jump: (roomId: string, eventId: string) => {
    useRoomStore.getState().selectRoom(roomId);
    useUiStore.getState().setJumpToMessage({ roomId, eventId });
  },
  jumpTarget: () => useUiStore.getState().jumpToMessage,
  messages: (roomId: string) => (useMessageStore.getState().messagesByRoom.get(roomId) ?? []).map((m) => ({ ...m })),
  members: (roomId: string) => useMemberStore.getState().membersByRoom.get(roomId) ?? [],
  unread: (roomId: string) => useRoomStore.getState().rooms.get(roomId)?.unreadCount,
  rooms: () => [...useRoomStore.getState().rooms.keys()],
  setReadReceipts: (on: boolean) => useSettingsStore.getState().setSendReadReceipts(on),
  /** Pages the library back until the room's live timeline holds `count` messages, or its history ends. */
  async loadMessages(roomId: string, count: number): Promise<number> {
    const room = client().getRoom(roomId);
    if (!room) throw new Error(`unknown room ${roomId}`);
    const held = () =>
      room
        .getLiveTimeline()
        .getEvents()
        .filter((e) => e.getType() === 'm.room.message').length;
    while (held() < count && room.oldState.paginationToken !== null) await client().scrollback(room, count - held());
    return held();
  },
  /** Pages the library back to the room's creation. */
  async loadAll(roomId: string): Promise<void> {
    const room = client().getRoom(roomId);
    if (!room) throw new Error(`unknown room ${roomId}`);
    while (room.oldState.paginationToken !== null) await client().scrollback(room, 500);
  },
  send: (roomId: string, body: string) => client().sendTextMessage(roomId, body),
  /** Whether the user's device has published its keys, so others can share room keys with it. */
  deviceId: () => client().getDeviceId(),
  userId: () => client().getUserId(),
  /** Makes a row the composer's reply target, as its "Reply" action does. */
  reply: (roomId: string, eventId: string) => {
    const m = useMessageStore
      .getState()
      .messagesByRoom.get(roomId)
      ?.find((x) => x.eventId === eventId);
    if (!m) throw new Error(`no row ${eventId}`);
    startReply(m);
  },
  openThread: (roomId: string, rootId: string) => useMessageStore.getState().openThread(roomId, rootId),
  /** What the offline queue holds (kept in memory only in a browser). */
  queued: () => useOfflineQueueStore.getState().queue.map((m) => m.payload),
  /** The room summaries and the quick switcher's results over them, for the benchmark. */
  summaries: () => [...useRoomStore.getState().rooms.values()],
  switcherResults: (query: string) => switcherResults(useRoomStore.getState().rooms.values(), query),
  isDm: (roomId: string) => useRoomStore.getState().rooms.get(roomId)?.isDm === true,
  selectedSpace: () => useRoomStore.getState().selectedSpaceId,
  selectedRoom: () => useRoomStore.getState().selectedRoomId,
  activeModal: () => useUiStore.getState().activeModal,
  showMemberSidebar: () => {
    if (!useUiStore.getState().showMemberSidebar) useUiStore.getState().toggleMemberSidebar();
  },
  openRoomSettings: (roomId: string) => {
    useRoomStore.getState().selectRoom(roomId);
    useUiStore.getState().openModal('roomSettings');
  },
  setTyping: (roomId: string, names: string[]) => useTypingStore.getState().setTyping(roomId, names),
};

export type ConversationHarness = typeof harness;
(window as unknown as { __conv: ConversationHarness }).__conv = harness;
