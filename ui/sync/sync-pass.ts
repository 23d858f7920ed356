// The sync pass: run on every sync, it brings summaries, sections, emoji,
// space children and the title up to date. A pass rebuilds the rooms the
// library reported changed since the previous one; the first pass, the one
// after a sync error and one every ten minutes rebuild every room
// (room-change-tracker.ts). What a pass produced is kept per client (its memo)
// so the next one rebuilds only what changed.

import type { MatrixClient, Room } from 'matrix-js-sdk';
import type { RoomSummary } from './types';
import { takeRoomChanges, type RoomChanges } from './room-change-tracker';
import { useRoomStore, type RoomMap } from './room-store';
import { CATEGORIES_EVENT_TYPE, useCategoryStore, type SpaceSections } from './category-store';
import { useEmojiPackStore } from './emoji-pack-store';
import { buildRoomSummary, dmContext, readIsDm, sameSummary, type DmContext } from './logic/room-summary';
import { parseCategoriesContent, SPACE_CHILD_EVENT_TYPE, spaceChildVia } from './logic/state-content';
import { autoJoinSpaceChildren } from './space-auto-join';
import { carryUnreadTotal, updateUnreadTitle } from './page-title';
import { scheduleVerificationCheck } from './verification-check';
import { mediaModeReady, prefetchThumbnails, refreshVoiceOccupancy } from './seams';
import { setReadMark, unreadAfterReadMark } from './read-marks';

// Clients whose first full pass has run: before it, event handlers leave the
// work to that pass, which rebuilds everything anyway.
const passedClients = new WeakSet<MatrixClient>();

/** Whether a full pass has run for `client`. */
export function hasPassed(client: MatrixClient): boolean {
  return passedClients.has(client);
}

/** How long the first pass waits for the server's choice of media endpoints. */
export const MEDIA_MODE_WAIT_MS = 5_000;

/** One pass: summaries, avatars, emoji, space children, sync state, title, verification check. */
export async function onSyncReady(client: MatrixClient): Promise<void> {
  // Summaries hold avatar addresses, which depend on the server's media
  // endpoints: known before the first sync (the library asks for the
  // server's versions first), so this waits at most once, and never longer
  // than MEDIA_MODE_WAIT_MS: a server that keeps that answer back leaves the
  // avatars to load when a view shows them, not the room list waiting.
  const media = mediaModeReady();
  if (media) {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise<void>((resolve) => {
      timer = setTimeout(resolve, MEDIA_MODE_WAIT_MS);
    });
    await Promise.race([media.catch(() => {}), late]);
    clearTimeout(timer);
  }
  const changes = takeRoomChanges(client);
  const { rebuilt, structure } = syncRoomList(client, changes);
  passedClients.add(client);

  // Avatars of every room on a full pass, else of the rooms rebuilt now;
  // thumbnails already cached are not fetched again. When all are cached the
  // pass does not wait, and runs to its end in one go.
  const rooms = useRoomStore.getState().rooms;
  const avatars: string[] = [];
  for (const id of changes.full ? rooms.keys() : rebuilt) {
    const url = rooms.get(id)?.mxcAvatarUrl;
    if (url) avatars.push(url);
  }
  if (avatars.length > 0) {
    try {
      const fetching = prefetchThumbnails(avatars);
      if (fetching) await fetching;
    } catch {
      // Avatars that could not be fetched load when a view shows them.
    }
  }

  try {
    const emoji = useEmojiPackStore.getState();
    emoji.loadUserEmojis();
    emoji.loadRoomEmojisFor(changes.full ? useRoomStore.getState().rooms.keys() : rebuilt, structure);
  } catch (e) {
    console.warn('Failed to load custom emoji:', e);
  }

  // Children become joinable only through changes of their space or of the
  // client's rooms, so an unchanged space need not be walked again.
  const spaces = structure ? client.getRooms() : [...rebuilt].map((id) => client.getRoom(id));
  for (const room of spaces) {
    try {
      // Background joins: each child's failure is recorded by the join itself.
      if (room?.isSpaceRoom() && room.getMyMembership() === 'join') autoJoinSpaceChildren(client, room).catch(() => {});
    } catch {
      // A space that cannot be read is tried again at the next pass.
    }
  }

  useRoomStore.getState().setSyncState('PREPARED');
  updateUnreadTitle();

  scheduleVerificationCheck(client);
}

// What the last pass produced for a client: its rooms map, the parent of
// every child and the joined spaces (when they were looked up), kept so the
// next pass rebuilds only what changed.
interface PassMemo {
  rooms: RoomMap;
  parents: Map<string, string>;
  joinedSpaces: readonly Room[] | null;
}
const memos = new WeakMap<MatrixClient, PassMemo>();

const byRoomId = (a: Room, b: Room): number => (a.roomId < b.roomId ? -1 : a.roomId > b.roomId ? 1 : 0);

type Sections = SpaceSections[];

function readSections(room: Room, into: Sections): void {
  const event = room.currentState.getStateEvents(CATEGORIES_EVENT_TYPE, '');
  if (event) into.push({ spaceId: room.roomId, eventId: event.getId() ?? undefined, ...parseCategoriesContent(event.getContent()) });
}

/**
 * Rebuilds `rooms` of RoomStore and each space's sections from the client's
 * rooms: every room on a full pass, else the rooms that changed. A room's
 * parent is the space with the lowest id (in code-unit order) among those
 * that link it as a child, so every session and build makes the same choice.
 */
export function syncRoomList(
  client: MatrixClient,
  changes: RoomChanges = takeRoomChanges(client),
): { rebuilt: ReadonlySet<string>; structure: boolean } {
  const rebuilt = new Set<string>();
  let structure = true;
  try {
    const memo = memos.get(client);
    const full = changes.full || !memo;
    structure = full || changes.structure;
    const previous = memo?.rooms ?? useRoomStore.getState().rooms;
    const next = new Map<string, RoomSummary>(full ? undefined : previous);
    const drop = (id: string) => {
      if (next.delete(id)) structure = true;
    };

    // Which spaces are joined changes only with the structure.
    const reusedSpaces = full || changes.structure ? null : (memo?.joinedSpaces ?? null);
    const dm = dmContext(client, reusedSpaces);
    const toBuild: (Room | string)[] = full ? client.getRooms() : [...changes.rooms];
    for (const item of toBuild) {
      const room = typeof item === 'string' ? client.getRoom(item) : item;
      const id = typeof item === 'string' ? item : item.roomId;
      if (!room) {
        drop(id);
        continue;
      }
      try {
        const summary = buildRoomSummary(room, client, dm);
        summary.unreadCount = unreadAfterReadMark(client, room, summary.unreadCount);
        if (!next.has(id)) structure = true;
        next.set(id, summary);
        rebuilt.add(id);
      } catch (e) {
        console.warn('Failed to build summary for room', id, e);
        drop(id);
      }
    }

    const sections: Sections = [];
    let parents = memo?.parents;
    if (structure || !parents) {
      parents = new Map();
      // Spaces in the order of their ids: the client's order differs between sessions.
      for (const room of [...client.getRooms()].sort(byRoomId)) {
        try {
          if (!room.isSpaceRoom()) continue;
          for (const link of room.currentState.getStateEvents(SPACE_CHILD_EVENT_TYPE)) {
            const childId = link.getStateKey();
            if (childId && next.has(childId) && !parents.has(childId) && spaceChildVia(link.getContent())) parents.set(childId, room.roomId);
          }
          readSections(room, sections);
        } catch (e) {
          console.warn('Failed to resolve space parents for room', room.roomId, e);
        }
      }
    } else {
      for (const id of rebuilt) {
        const room = client.getRoom(id);
        try {
          if (room?.isSpaceRoom()) readSections(room, sections);
        } catch (e) {
          console.warn('Failed to resolve space parents for room', id, e);
        }
      }
    }

    // Parents, then: unchanged rooms keep their summary objects, so views of them need not redraw.
    // Whether a room is a direct message also hangs on spaces and on m.direct:
    // a structure change checks it again for the rooms not rebuilt.
    let changed = full ? previous.size !== next.size : structure;
    for (const id of structure ? [...next.keys()] : rebuilt) {
      const want = parents.get(id) ?? null;
      let summary = next.get(id)!;
      if (summary.parentSpaceId !== want) {
        summary = rebuilt.has(id) ? Object.assign(summary, { parentSpaceId: want }) : { ...summary, parentSpaceId: want };
      }
      if (!rebuilt.has(id)) {
        const isDm = recheckIsDm(client, id, dm) ?? summary.isDm;
        if (isDm !== summary.isDm) summary = { ...summary, isDm };
      }
      const old = previous.get(id);
      if (old && sameSummary(old, summary)) summary = old;
      else changed = true;
      next.set(id, summary);
    }
    const rooms = changed || !memo ? next : memo.rooms;
    // Without a structure change the new map differs from the last only in the rebuilt rooms.
    if (memo && !structure && rooms !== memo.rooms) carryUnreadTotal(memo.rooms, rooms, rebuilt);
    const spaces = dm.knownSpaces();
    memos.set(client, { rooms, parents, joinedSpaces: structure && spaces === reusedSpaces ? null : spaces });

    useCategoryStore.getState().applySpaceSections(sections);
    if (useRoomStore.getState().rooms !== rooms) useRoomStore.getState().setRooms(rooms);

    // Occupancy of every room on a full pass, else of the rooms whose call
    // state can have changed since the last pass (the tracker knows which).
    refreshVoiceOccupancy(client, full ? null : rebuilt);
  } catch (e) {
    console.error('syncRoomList failed:', e);
  }
  return { rebuilt, structure };
}

/**
 * Rebuilds single rooms between passes, through the same writer as a pass
 * (and its record of what it produced), so that the next pass never writes
 * an older copy over them. Before the first pass there is nothing to keep:
 * that pass builds every room.
 */
export function rebuildRooms(client: MatrixClient, roomIds: Iterable<string>, structure = false): void {
  if (!memos.has(client)) return;
  syncRoomList(client, { full: false, structure, rooms: new Set(roomIds) });
}

/**
 * The user has read the room to its end: its badge is cleared at once, and
 * stays cleared through later passes until the homeserver's count changes
 * or something new arrives (read-marks.ts).
 */
export function noteRoomRead(client: MatrixClient, roomId: string): void {
  const room = client.getRoom(roomId);
  if (room && setReadMark(client, room)) rebuildRooms(client, [roomId]);
}

/** `isDm` of a held room read again; null when the room is gone or cannot be read. */
function recheckIsDm(client: MatrixClient, roomId: string, dm: DmContext): boolean | null {
  const room = client.getRoom(roomId);
  if (!room) return null;
  try {
    return readIsDm(room, room.getMember(client.getUserId() ?? ''), dm);
  } catch (e) {
    console.warn('Failed to check direct-message state of room', roomId, e);
    return null;
  }
}
