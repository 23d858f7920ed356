// The media harness page with what the PDF and media-browser benchmark
// drives in the page: a load of media messages made as library events,
// their mapping by the conversation, and the media browser's build and filter.
import { MatrixEvent } from 'matrix-js-sdk';
import { getClient } from '@/session/matrix-client';
import { eventToMessage } from '@/conversation/event-mapping';
import { useMessageStore } from '@/conversation/message-store';
import { useMediaBrowserStore } from '@/conversation/media-browser/media-browser-store';
import type { ChatMessage } from '@/conversation/types';
import '../media/harness';

const KINDS = [
  ['m.image', 'photo', 'image/png'],
  ['m.video', 'clip', 'video/mp4'],
  ['m.audio', 'voice', 'audio/ogg'],
  ['m.file', 'report', 'application/pdf'],
] as const;

let events: MatrixEvent[] = [];
let mapped: ChatMessage[] = [];

const bench = {
  /** `rooms` rooms of `perRoom` media messages each, as library events. */
  makeLoad(rooms: number, perRoom: number, serverName: string): number {
    events = [];
    const t0 = Date.now() - rooms * perRoom * 1000;
    for (let r = 0; r < rooms; r++) {
      for (let i = 0; i < perRoom; i++) {
        const [msgtype, word, mimetype] = KINDS[(r + i) % KINDS.length];
        const n = r * perRoom + i;
        events.push(
          new MatrixEvent({
            event_id: `$m${n}`,
            room_id: `!bench${r}:${serverName}`,
            sender: `@user${n % 50}:${serverName}`,
            type: 'm.room.message',
            origin_server_ts: t0 + n * 1000 + (i % 7),
            content: { msgtype, body: `${word} ${n}.bin`, url: `mxc://${serverName}/media${n}`, info: { mimetype, size: 1000 + n, w: 640, h: 480 } },
          }),
        );
      }
    }
    return events.length;
  },
  /** Milliseconds to map every event to a message, as the conversation does. */
  mapAll(): number {
    const client = getClient()!;
    const t = performance.now();
    mapped = events.map((e) => eventToMessage(e, client));
    return performance.now() - t;
  },
  /** Puts the mapped messages into the message store, one list per room. */
  storeAll(): void {
    const byRoom = new Map<string, ChatMessage[]>();
    for (const m of mapped) {
      const list = byRoom.get(m.roomId) ?? [];
      list.push(m);
      byRoom.set(m.roomId, list);
    }
    for (const [roomId, list] of byRoom) useMessageStore.getState().setMessages(roomId, list);
  },
  /** Milliseconds for a fresh build of the media list and its filtering by the query; the number listed. */
  buildAndFilter(query: string): { ms: number; listed: number } {
    const store = useMediaBrowserStore.getState();
    store.setSearchQuery(query);
    const t = performance.now();
    const listed = useMediaBrowserStore.getState().getFilteredMedia().length;
    return { ms: performance.now() - t, listed };
  },
  resetBrowser: () => useMediaBrowserStore.getState().resetState(),
};

export type MediaBrowserBench = typeof bench;
(window as unknown as { __mbBench: MediaBrowserBench }).__mbBench = bench;
