// OfflineQueueStore: messages whose send failed while the window was offline,
// sent in order when the window comes back online (and once after the
// session's first sync pass). Each item belongs to the account that queued
// it: only that account's session sends it, and a session's end empties the
// queue. The queue is kept as "vexlorin-offline-queue" only while the
// session itself is kept on disk (the desktop app with its vault); a session
// in memory (a browser, the desktop app without a keyring) leaves no message
// text behind.

import { create } from 'zustand';
import type { QueuedFile, QueuedMessage, QueuedPayload } from './types';
import { nextIdAfter, readQueue } from './logic/queue';
import { queuedContent } from './logic/content';
import { getClient, sessionKeptInMemory, useAuthStore } from '@/session';
import { onBeforeWindowClose } from '@/shell/platform/window-handle';
import { outboxSend, outboxSendMessage } from './outbox';

export const OFFLINE_QUEUE_KEY = 'vexlorin-offline-queue';

/** The window's own online flag (true when the page cannot tell). */
export function windowIsOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

export interface OfflineQueueState {
  queue: QueuedMessage[];
  isOnline: boolean;
  addToQueue(roomId: string, body: string): void;
  addReply(roomId: string, replyToEventId: string, body: string): void;
  addEdit(roomId: string, editEventId: string, body: string): void;
  addFile(roomId: string, file: QueuedFile, caption?: string): void;
  addThreadReply(roomId: string, rootId: string, replyToEventId: string, body: string): void;
  removeFromQueue(id: number): void;
  setOnline(flag: boolean): void;
  getQueue(): QueuedMessage[];
  flushQueue(): Promise<void>;
}

let counter = 0;
let flushing = false;

function restore(): { queue: QueuedMessage[]; isOnline: boolean } {
  let queue: QueuedMessage[] = [];
  let isOnline = windowIsOnline();
  try {
    const text = window.localStorage.getItem(OFFLINE_QUEUE_KEY);
    if (text !== null) {
      const record: unknown = JSON.parse(text);
      const state = (record as { state?: { queue?: unknown; isOnline?: unknown } } | null)?.state;
      queue = readQueue(state?.queue);
      if (typeof state?.isOnline === 'boolean') isOnline = state.isOnline;
      // Written back at once: without the items nobody may send (or, for a
      // session in memory, not at all).
      persist({ queue, isOnline });
    }
  } catch (err) {
    console.warn(`[store] Ignoring unreadable record "${OFFLINE_QUEUE_KEY}":`, err);
  }
  return { queue, isOnline };
}

function persist(state: Pick<OfflineQueueState, 'queue' | 'isOnline'>): void {
  try {
    if (sessionKeptInMemory()) window.localStorage.removeItem(OFFLINE_QUEUE_KEY);
    else window.localStorage.setItem(OFFLINE_QUEUE_KEY, JSON.stringify({ state: { queue: state.queue, isOnline: state.isOnline }, version: 0 }));
  } catch (err) {
    console.warn(`[store] Cannot write "${OFFLINE_QUEUE_KEY}":`, err);
  }
}

/** The account whose session runs now (also while sign-in finishes storing it), or null. */
function signedInUser(): string | null {
  return getClient()?.getUserId() ?? useAuthStore.getState().userId ?? null;
}

/** Sends one queued item to its room, only with a client of the account that queued it. */
export async function sendQueued(item: QueuedMessage): Promise<void> {
  const client = getClient();
  if (!client) throw new Error('No Matrix client');
  if (client.getUserId() !== item.userId) throw new Error('Queued by another account');
  const content = queuedContent(item.payload);
  if (content) await outboxSendMessage(client, item.roomId, content);
  else await outboxSend(client, item.roomId, () => client.sendTextMessage(item.roomId, (item.payload as { body: string }).body));
}

export const useOfflineQueueStore = create<OfflineQueueState>()((set, get) => {
  const restored = typeof window === 'undefined' ? { queue: [], isOnline: true } : restore();
  // Restored items keep their ids: new ones are numbered above them.
  counter = nextIdAfter(0, restored.queue) - 1;
  const change = (patch: Partial<OfflineQueueState>) => {
    set(patch);
    persist(get());
  };
  const add = (roomId: string, payload: QueuedPayload) => {
    const userId = signedInUser();
    if (!userId) {
      console.warn('Not queued: nobody is signed in.');
      return;
    }
    counter = nextIdAfter(counter, get().queue);
    change({ queue: [...get().queue, { id: counter, userId, roomId, payload, timestamp: Date.now() }] });
  };
  return {
    ...restored,
    addToQueue: (roomId, body) => add(roomId, { kind: 'text', body }),
    addReply: (roomId, replyToEventId, body) => add(roomId, { kind: 'reply', body, replyToEventId, roomId }),
    addEdit: (roomId, editEventId, body) => add(roomId, { kind: 'edit', body, editEventId, roomId }),
    addThreadReply: (roomId, rootId, replyToEventId, body) => add(roomId, { kind: 'thread', body, rootId, replyToEventId, roomId }),
    addFile: (roomId, file, caption) => add(roomId, caption ? { kind: 'file', file, roomId, caption } : { kind: 'file', file, roomId }),
    removeFromQueue: (id) => change({ queue: get().queue.filter((m) => m.id !== id) }),
    setOnline: (isOnline) => {
      change({ isOnline });
      if (isOnline) void get().flushQueue();
    },
    getQueue: () => get().queue,
    flushQueue: async () => {
      const client = getClient();
      const userId = client?.getUserId();
      if (flushing || !client || !userId) return;
      const mine = get().queue.filter((m) => m.userId === userId);
      if (mine.length === 0) return;
      flushing = true;
      try {
        for (const item of mine) {
          // The session may have ended during an earlier send: its items are
          // gone then, and the next session's client sends none of them.
          if (getClient() !== client || !get().queue.includes(item)) continue;
          try {
            await sendQueued(item);
            // Each item leaves as soon as it is sent, so nothing is sent twice
            // when the page closes in the middle of a flush.
            change({ queue: get().queue.filter((m) => m !== item) });
          } catch (err) {
            console.error('Failed to send queued message:', err);
          }
        }
      } finally {
        flushing = false;
      }
    },
  };
});

const onOnline = () => useOfflineQueueStore.getState().setOnline(true);
const onOffline = () => useOfflineQueueStore.getState().setOnline(false);
let listenersRemoved = false;
let listenersInstalled = false;

// A session in memory ends with its page (a browser's reload or closed tab,
// the desktop app closed without a keyring): its unsent messages go with it.
const onPageEnd = () => {
  if (sessionKeptInMemory()) emptyOfflineQueue();
};

/** Installs the window's online and offline listeners, once per page. */
export function installOnlineListeners(): void {
  if (typeof window === 'undefined' || listenersInstalled || listenersRemoved) return;
  listenersInstalled = true;
  window.addEventListener('online', onOnline);
  window.addEventListener('offline', onOffline);
  window.addEventListener('pagehide', onPageEnd);
  onBeforeWindowClose(async () => onPageEnd());
}

/** Removes the two listeners for the rest of the page's life (sign-out). */
export function removeOnlineListeners(): void {
  listenersRemoved = true;
  if (typeof window === 'undefined') return;
  window.removeEventListener('online', onOnline);
  window.removeEventListener('offline', onOffline);
}

/**
 * Empties the queue at the end of a session (every way it ends: sign-out,
 * signed out elsewhere, a failed start, a session in memory whose page
 * goes); `isOnline` stays. One session runs at a time, so whatever is queued
 * was the ending account's, or an earlier one's that nobody may send.
 */
export function emptyOfflineQueue(): void {
  useOfflineQueueStore.setState({ queue: [] });
  persist(useOfflineQueueStore.getState());
  flushedAfterFirstSync = false;
}

let flushedAfterFirstSync = false;

/** After the session's first sync pass, while online, sends what was restored. */
export function flushAfterFirstSync(): void {
  // By now it is known whether the session is kept in memory: a queue
  // restored from disk is taken off it then.
  persist(useOfflineQueueStore.getState());
  if (flushedAfterFirstSync || !windowIsOnline()) return;
  flushedAfterFirstSync = true;
  void useOfflineQueueStore.getState().flushQueue();
}
