// EmojiPackStore: custom emoji from room state ("im.ponies.room_emotes", one
// pack per state key) and from the user's account data ("im.ponies.user_emotes").

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import { create } from 'zustand';
import type { CustomEmoji, EmojiPack } from './types';
import { getClient } from './seams';
import { getAccountDataEvent, getStateEvents } from './event-helpers';
import { findShortcode, parseEmojiPack, searchEmoji } from './logic/emoji-pack';
import { isObject } from './logic/state-content';

export const ROOM_EMOTES_EVENT_TYPE = 'im.ponies.room_emotes';
export const USER_EMOTES_EVENT_TYPE = 'im.ponies.user_emotes';

/** State key → pack, in the order the library lists the state events. */
export type RoomPacks = ReadonlyMap<string, EmojiPack>;

export interface EmojiPackStoreState {
  roomPacks: Record<string, RoomPacks>;
  userPack: EmojiPack | null;

  loadRoomEmojis(roomId: string): void;
  /** Re-reads the packs of many rooms with one store update (the sync pass). */
  loadRoomEmojisFor(roomIds: Iterable<string>): void;
  loadUserEmojis(): void;
  resolveShortcode(roomId: string, shortcode: string): string | null;
  searchCustomEmoji(roomId: string, query: string): CustomEmoji[];
  resetState(): void;
}

// State events are replaced, never changed, so a parsed pack can be kept per event.
const parsed = new WeakMap<MatrixEvent, EmojiPack | null>();

function packOf(event: MatrixEvent): EmojiPack | null {
  let pack = parsed.get(event);
  if (pack === undefined) {
    const content: unknown = event.getContent();
    const p = isObject(content) ? parseEmojiPack(content) : null;
    pack = p && p.emojis.length > 0 ? p : null;
    parsed.set(event, pack);
  }
  return pack;
}

function readRoomPacks(client: MatrixClient, roomId: string): Map<string, EmojiPack> {
  const packs = new Map<string, EmojiPack>();
  for (const event of getStateEvents(client, roomId, ROOM_EMOTES_EVENT_TYPE)) {
    const pack = packOf(event);
    const key = event.getStateKey() ?? '';
    if (pack && !packs.has(key)) packs.set(key, pack);
  }
  return packs;
}

function samePacks(a: RoomPacks | undefined, b: RoomPacks): boolean {
  if (!a || a.size !== b.size) return false;
  const bs = [...b];
  let i = 0;
  for (const [key, pack] of a) {
    const [k, p] = bs[i++];
    if (k !== key || p !== pack) return false;
  }
  return true;
}

export const useEmojiPackStore = create<EmojiPackStoreState>()((set, get) => ({
  roomPacks: {},
  userPack: null,

  loadRoomEmojis: (roomId) => get().loadRoomEmojisFor([roomId]),

  loadRoomEmojisFor: (roomIds) => {
    const client = getClient();
    if (!client) return;
    const current = get().roomPacks;
    let next = current;
    for (const roomId of roomIds) {
      if (!client.getRoom(roomId)) continue;
      const packs = readRoomPacks(client, roomId);
      if (samePacks(next[roomId], packs)) continue;
      if (next === current) next = { ...current };
      next[roomId] = packs;
    }
    if (next !== current) set({ roomPacks: next });
  },

  loadUserEmojis: () => {
    const client = getClient();
    if (!client) return;
    const event = getAccountDataEvent(client, USER_EMOTES_EVENT_TYPE);
    const content: unknown = event?.getContent();
    // Removed account data comes down sync as an empty content.
    if (!event || (isObject(content) && Object.keys(content).length === 0)) {
      if (get().userPack !== null) set({ userPack: null });
      return;
    }
    if (!isObject(content)) return;
    const known = parsed.get(event);
    if (known !== undefined && known === get().userPack) return;
    const pack = parseEmojiPack(content);
    parsed.set(event, pack);
    set({ userPack: pack });
  },

  resolveShortcode: (roomId, shortcode) => findShortcode(get().roomPacks[roomId], get().userPack, shortcode),

  searchCustomEmoji: (roomId, query) => searchEmoji(get().roomPacks[roomId], get().userPack, query),

  resetState: () => set({ roomPacks: {}, userPack: null }),
}));
