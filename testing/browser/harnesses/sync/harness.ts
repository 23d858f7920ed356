// A page that runs the sync and room model against a homeserver without the
// rest of the interface: the browser tests and the sync benchmark drive it
// through `window.__syncHarness`. Its client stands in for the session's
// (stand-ins.ts).

import { ClientEvent, createClient, EventType, SyncState, type MatrixClient } from 'matrix-js-sdk';
import { setClient } from '@/sync/test-support/session-client';
import { attachClientListeners, detachClientListeners } from '@/sync/sync-wiring';
import { onSyncReady, syncRoomList } from '@/sync/sync-pass';
import { trackRoomChanges } from '@/sync/room-change-tracker';
import { useRoomStore } from '@/sync/room-store';
import { useCategoryStore } from '@/sync/category-store';
import { useChannelPrefsStore } from '@/sync/channel-prefs-store';
import type { Category, RoomSummary } from '@/sync/types';
import { provideMediaLink, provideVoiceTracking } from '@/sync/seams';
import { mediaModeReady, mxcToThumbnailUrl } from '@/media/media-loader';
import { initVoiceTracking, refreshVoiceOccupancy, refreshVoiceParticipants, stopVoicePolling } from '@/calls/occupancy';

export interface HarnessSession {
  baseUrl: string;
  userId: string;
  accessToken: string;
  deviceId: string;
}

export interface PassSample {
  /** From the /sync answer being received to the library's sync event. */
  libraryMs: number;
  /** One full pass run for that sync event. */
  passMs: number;
  /** Of which the browser spent this long taking the new page title. */
  titleMs: number;
  /** Of which the voice occupancy step took this long. */
  voiceMs: number;
  rooms: number;
}

// Voice occupancy is part of every pass: its step is timed as a whole.
let voiceMs = 0;
provideVoiceTracking({
  refreshVoiceParticipants,
  refreshVoiceOccupancy: (c, rebuilt) => {
    const t = performance.now();
    refreshVoiceOccupancy(c, rebuilt);
    voiceMs += performance.now() - t;
  },
  initVoiceTracking,
  stopVoicePolling,
});

// Avatar addresses as the page builds them, by the server's media endpoints;
// the pictures themselves are not fetched here.
provideMediaLink({ mxcToThumbnailUrl, prefetchThumbnails: () => null, mediaModeReady });

let client: MatrixClient | null = null;
let marked: ReadonlyMap<string, RoomSummary> = new Map();
const samples: PassSample[] = [];

function makeClient(s: HarnessSession, fetchFn?: typeof fetch): MatrixClient {
  return createClient({ baseUrl: s.baseUrl, userId: s.userId, accessToken: s.accessToken, deviceId: s.deviceId, fetchFn });
}

const harness = {
  /** Signs the session in and starts syncing with the wiring attached, as after a login. */
  async start(s: HarnessSession): Promise<void> {
    client = makeClient(s);
    setClient(client);
    attachClientListeners(client);
    await client.startClient({ initialSyncLimit: 20 });
  },

  /**
   * Starts syncing with change tracking but without the wiring's listeners
   * and, on every sync event, times the library's processing of that sync
   * and then the pass it starts.
   */
  async startMeasured(s: HarnessSession): Promise<void> {
    let answeredAt = 0;
    const timedFetch: typeof fetch = async (input, init) => {
      const res = await fetch(input, init);
      const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
      if (!url.includes('/sync?') && !url.endsWith('/sync')) return res;
      const body = await res.text();
      answeredAt = performance.now();
      return new Response(body, { status: res.status, statusText: res.statusText, headers: res.headers });
    };
    // The page title is written through the browser, whose share is timed apart.
    let titleMs = 0;
    const title = Object.getOwnPropertyDescriptor(Document.prototype, 'title')!;
    Object.defineProperty(document, 'title', {
      configurable: true,
      get: () => title.get!.call(document),
      set: (v: string) => {
        const t = performance.now();
        title.set!.call(document, v);
        titleMs += performance.now() - t;
      },
    });
    client = makeClient(s, timedFetch);
    setClient(client);
    const c = client;
    trackRoomChanges(c);
    c.on(ClientEvent.Sync, (state: SyncState) => {
      if (state !== SyncState.Prepared && state !== SyncState.Syncing) return;
      const libraryMs = performance.now() - answeredAt;
      titleMs = 0;
      voiceMs = 0;
      const t0 = performance.now();
      void onSyncReady(c).then(() => {
        samples.push({ libraryMs, passMs: performance.now() - t0, titleMs, voiceMs, rooms: useRoomStore.getState().rooms.size });
      });
    });
    await c.startClient({ initialSyncLimit: 20 });
  },

  samples(): PassSample[] {
    return samples.slice();
  },

  syncState(): string {
    return useRoomStore.getState().syncState;
  },

  rooms(): Record<string, RoomSummary> {
    return Object.fromEntries(useRoomStore.getState().rooms);
  },

  title(): string {
    return document.title;
  },

  sections(spaceId: string): { categories: Category[]; order: string[] } {
    const s = useCategoryStore.getState();
    return { categories: s.getCategories(spaceId), order: s.getSectionOrder(spaceId) };
  },

  saveCategories(spaceId: string, categories: Category[], order?: string[]): Promise<void> {
    return useCategoryStore.getState().saveCategories(spaceId, categories, order);
  },

  toggleMuted(roomId: string): void {
    useChannelPrefsStore.getState().toggleMuted(roomId);
  },

  /**
   * Whether the summaries the passes keep up to date equal a rebuild of
   * every room from the client's state (which then replaces them).
   */
  matchesFullRebuild(): { ok: boolean; kept: string; rebuilt: string } {
    const canonical = (o: Record<string, unknown> | ReadonlyMap<string, unknown>) => {
      const entries = o instanceof Map ? [...o.entries()] : Object.entries(o);
      return JSON.stringify(entries.sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)));
    };
    const kept = canonical(useRoomStore.getState().rooms);
    const categories = canonical(useCategoryStore.getState().categoriesBySpace);
    syncRoomList(client!, { full: true, structure: true, rooms: new Set() });
    const rebuilt = canonical(useRoomStore.getState().rooms);
    const ok = kept === rebuilt && categories === canonical(useCategoryStore.getState().categoriesBySpace);
    return { ok, kept, rebuilt };
  },

  /** Remembers the current summary objects, for `changedSinceMark`. */
  mark(): void {
    marked = useRoomStore.getState().rooms;
  },

  /** Rooms whose summary object is not the one remembered by `mark`. */
  changedSinceMark(): string[] {
    const now = useRoomStore.getState().rooms;
    return [...now.keys()].filter((id) => now.get(id) !== marked.get(id));
  },

  /** Room ids the client holds with the given own membership. */
  clientRooms(membership: string): string[] {
    return (client?.getRooms() ?? []).filter((r) => r.getMyMembership() === membership).map((r) => r.roomId);
  },

  leave(roomId: string): Promise<unknown> {
    return client!.leave(roomId);
  },

  async join(roomId: string): Promise<void> {
    await client!.joinRoom(roomId);
  },

  /** Writes the user's m.direct account data, as a client does when it marks a room as a direct message. */
  async setDirect(content: Record<string, string[]>): Promise<void> {
    await client!.setAccountData(EventType.Direct, content);
  },

  stop(): void {
    client?.stopClient();
    detachClientListeners();
    setClient(null);
    client = null;
  },
};

export type SyncHarness = typeof harness;
(window as unknown as { __syncHarness: SyncHarness }).__syncHarness = harness;
document.documentElement.dataset.harness = 'ready';
