// MessageStore: each room's message list, the loaded threads and the open
// thread. Actions replace every map and list they change, so subscribers
// comparing by identity see it.

import { create } from 'zustand';
import type { ChatMessage, ReactionSummary } from './types';

/** Room id (or thread root id) → messages, oldest first. */
export type MessageLists = ReadonlyMap<string, readonly ChatMessage[]>;

export interface MessageStoreState {
  messagesByRoom: MessageLists;
  threadMessages: MessageLists;
  activeThreadId: string | null;
  activeThreadRoomId: string | null;
  isLoadingHistory: boolean;

  addMessage(roomId: string, message: ChatMessage): void;
  setMessages(roomId: string, messages: readonly ChatMessage[]): void;
  prependMessages(roomId: string, messages: readonly ChatMessage[]): void;
  setLoadingHistory(loading: boolean): void;
  updateMessage(roomId: string, eventId: string, patch: Partial<ChatMessage>): void;
  removeMessage(roomId: string, eventId: string): void;
  updateReactions(roomId: string, eventId: string, reactions: ReactionSummary[]): void;
  openThread(roomId: string, rootEventId: string): void;
  closeThread(): void;
  setThreadMessages(rootEventId: string, messages: readonly ChatMessage[]): void;
  addThreadMessage(rootEventId: string, message: ChatMessage): void;
  resetState(): void;
}

const NO_MESSAGES: readonly ChatMessage[] = [];

const initial = () => ({
  messagesByRoom: new Map() as MessageLists,
  threadMessages: new Map() as MessageLists,
  activeThreadId: null as string | null,
  activeThreadRoomId: null as string | null,
  isLoadingHistory: false,
});

function withList(lists: MessageLists, key: string, list: readonly ChatMessage[]): MessageLists {
  return new Map(lists).set(key, list);
}

/** A copy of the list with the message of that event id replaced, or null when there is none. */
function replaceEntry(list: readonly ChatMessage[], eventId: string, f: (m: ChatMessage) => ChatMessage): ChatMessage[] | null {
  const at = list.findIndex((m) => m.eventId === eventId);
  if (at < 0) return null;
  const copy = list.slice();
  copy[at] = f(list[at]);
  return copy;
}

const hasEvent = (list: readonly ChatMessage[], eventId: string) => list.some((m) => m.eventId === eventId);

export const useMessageStore = create<MessageStoreState>()((set, get) => {
  /** Replaces one room's list by `f` of it; a room without a list is left alone. */
  function changeList(roomId: string, f: (list: readonly ChatMessage[]) => readonly ChatMessage[] | null): void {
    const lists = get().messagesByRoom;
    const list = lists.get(roomId);
    if (!list) return;
    const next = f(list);
    if (next) set({ messagesByRoom: withList(lists, roomId, next) });
  }

  return {
    ...initial(),

    // Duplicates are recognised by event id alone: two different messages
    // may well have the same sender, text and type.
    addMessage: (roomId, message) => {
      const s = get();
      const rootId = message.threadRootId;
      if (rootId) {
        const thread = s.threadMessages.get(rootId) ?? NO_MESSAGES;
        if (hasEvent(thread, message.eventId)) return;
        const threadMessages = withList(s.threadMessages, rootId, [...thread, message]);
        const room = s.messagesByRoom.get(roomId);
        let messagesByRoom = s.messagesByRoom;
        if (room) {
          const at = room.findIndex((m) => m.eventId === rootId);
          if (at >= 0) {
            const root = room[at];
            const copy = room.slice();
            copy[at] = { ...root, threadReplyCount: root.threadReplyCount + 1, threadLastReplyTs: message.timestamp };
            messagesByRoom = withList(messagesByRoom, roomId, copy);
          }
        }
        set({ threadMessages, messagesByRoom });
        return;
      }
      const room = s.messagesByRoom.get(roomId) ?? NO_MESSAGES;
      if (hasEvent(room, message.eventId)) return;
      set({ messagesByRoom: withList(s.messagesByRoom, roomId, [...room, message]) });
    },

    setMessages: (roomId, messages) => set({ messagesByRoom: withList(get().messagesByRoom, roomId, messages) }),

    prependMessages: (roomId, messages) => {
      const lists = get().messagesByRoom;
      set({ messagesByRoom: withList(lists, roomId, [...messages, ...(lists.get(roomId) ?? NO_MESSAGES)]) });
    },

    setLoadingHistory: (isLoadingHistory) => set({ isLoadingHistory }),

    updateMessage: (roomId, eventId, patch) => changeList(roomId, (list) => replaceEntry(list, eventId, (m) => ({ ...m, ...patch }))),

    removeMessage: (roomId, eventId) => changeList(roomId, (list) => (hasEvent(list, eventId) ? list.filter((m) => m.eventId !== eventId) : null)),

    updateReactions: (roomId, eventId, reactions) => changeList(roomId, (list) => replaceEntry(list, eventId, (m) => ({ ...m, reactions }))),

    openThread: (roomId, rootEventId) => set({ activeThreadId: rootEventId, activeThreadRoomId: roomId }),
    closeThread: () => set({ activeThreadId: null, activeThreadRoomId: null }),

    setThreadMessages: (rootEventId, messages) => set({ threadMessages: withList(get().threadMessages, rootEventId, messages) }),

    addThreadMessage: (rootEventId, message) => {
      const lists = get().threadMessages;
      const thread = lists.get(rootEventId) ?? NO_MESSAGES;
      if (hasEvent(thread, message.eventId)) return;
      set({ threadMessages: withList(lists, rootEventId, [...thread, message]) });
    },

    resetState: () => set(initial()),
  };
});

/** The room's list, or one shared empty list. */
export function roomMessages(roomId: string | null): readonly ChatMessage[] {
  if (!roomId) return NO_MESSAGES;
  return useMessageStore.getState().messagesByRoom.get(roomId) ?? NO_MESSAGES;
}

export { NO_MESSAGES };
