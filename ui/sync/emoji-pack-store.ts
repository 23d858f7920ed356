// EmojiPackStore: custom emoji from room state ("im.ponies.room_emotes", one
// pack per state key) and from the user's account data ("im.ponies.user_emotes").
// A channel of a space offers the space's packs too: the room's own packs
// first, then those of the joined spaces that list it as a child, then the
// user's.

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import { create } from 'zustand';
import type { CustomEmoji, EmojiPack } from './types';
import { getClient } from '@/session';
import { getAccountDataEvent, getStateEvents } from './event-helpers';
import { findShortcode, parseEmojiPack, searchEmoji } from './logic/emoji-pack';
import { isObject, spaceChildVia } from './logic/state-content';

export const ROOM_EMOTES_EVENT_TYPE = 'im.ponies.room_emotes';
export const USER_EMOTES_EVENT_TYPE = 'im.ponies.user_emotes';

/** State key → pack, in the order the library lists the state events. */
export type RoomPacks = ReadonlyMap<string, EmojiPack>;

export interface EmojiPackStoreState {
  /** Each room's own packs. */
  roomPacks: Record<string, RoomPacks>;
  /** The packs usable in a room, where they differ from its own: its own, then its joined parent spaces'. */
  usablePacks: Record<string, RoomPacks>;
  userPack: EmojiPack | null;

  loadRoomEmojis(roomId: string): void;
  /**
   * Re-reads the packs of many rooms with one store update (the sync pass).
   * `linksChanged` false: no space link or space membership has changed since
   * the last call, so the usable packs change only with the packs read now.
   */
  loadRoomEmojisFor(roomIds: Iterable<string>, linksChanged?: boolean): void;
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

/** Room id → the joined spaces that list it as a child (with via servers), in the library's order. */
function joinedParents(client: MatrixClient): Map<string, string[]> {
  const parents = new Map<string, string[]>();
  for (const space of client.getRooms()) {
    try {
      if (!space.isSpaceRoom() || space.getMyMembership() !== 'join') continue;
      for (const link of space.currentState.getStateEvents('m.space.child')) {
        const childId = link.getStateKey();
        if (!childId || childId === space.roomId || !spaceChildVia(link.getContent())) continue;
        const list = parents.get(childId);
        if (!list) parents.set(childId, [space.roomId]);
        else if (!list.includes(space.roomId)) list.push(space.roomId);
      }
    } catch {
      // a space that cannot be read lends no packs
    }
  }
  return parents;
}

/** The usable packs of every room with a joined parent space; unchanged entries keep their objects. */
function readUsablePacks(client: MatrixClient, own: Record<string, RoomPacks>, previous: Record<string, RoomPacks>): Record<string, RoomPacks> {
  const next: Record<string, RoomPacks> = {};
  let changed = false;
  for (const [roomId, spaces] of joinedParents(client)) {
    const packs = new Map(own[roomId] ?? []);
    for (const spaceId of spaces) {
      // Keys of the space's packs cannot meet the room's own (a room id holds no line break).
      for (const [key, pack] of own[spaceId] ?? []) packs.set(`${spaceId}\n${key}`, pack);
    }
    if (packs.size === (own[roomId]?.size ?? 0)) continue;
    const old = previous[roomId];
    next[roomId] = old && samePacks(old, packs) ? old : packs;
    if (next[roomId] !== old) changed = true;
  }
  if (!changed && Object.keys(next).length === Object.keys(previous).length) return previous;
  return next;
}

/** The packs usable in a room: its own, then its joined parent spaces'. */
export function usablePacksOf(state: Pick<EmojiPackStoreState, 'roomPacks' | 'usablePacks'>, roomId: string): RoomPacks | undefined {
  return state.usablePacks[roomId] ?? state.roomPacks[roomId];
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
  usablePacks: {},
  userPack: null,

  loadRoomEmojis: (roomId) => get().loadRoomEmojisFor([roomId]),

  loadRoomEmojisFor: (roomIds, linksChanged = true) => {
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
    // Space links may have changed with the rooms read: then the usable packs
    // are read again (walking every space), as they are when a pack changed.
    const usable = linksChanged || next !== current ? readUsablePacks(client, next, get().usablePacks) : get().usablePacks;
    if (next !== current || usable !== get().usablePacks) set({ roomPacks: next, usablePacks: usable });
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

  resolveShortcode: (roomId, shortcode) => findShortcode(usablePacksOf(get(), roomId), get().userPack, shortcode),

  searchCustomEmoji: (roomId, query) => searchEmoji(usablePacksOf(get(), roomId), get().userPack, query),

  resetState: () => set({ roomPacks: {}, usablePacks: {}, userPack: null }),
}));
