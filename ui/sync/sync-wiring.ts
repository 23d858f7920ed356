// Connects the session client to the stores: a pass on every sync that brings
// summaries, sections, emoji, space children and the title up to date, and
// single-room patches from room, membership and state events between passes.
// A pass rebuilds the rooms the library reported changed since the previous
// one; the first pass, the one after a sync error and one a minute rebuild
// every room (room-change-tracker.ts).

import { ClientEvent, RoomEvent, RoomStateEvent, SyncState, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import type { Category, RoomSummary } from './types';
import { takeRoomChanges, trackRoomChanges, type RoomChanges } from './room-change-tracker';
import { useRoomStore, type RoomMap } from './room-store';
import { CATEGORIES_EVENT_TYPE, useCategoryStore } from './category-store';
import { useChannelPrefsStore } from './channel-prefs-store';
import { useEmojiPackStore } from './emoji-pack-store';
import { requestNotificationPermission } from './notifications';
import { buildRoomSummary, dmContext, readIsDm, sameSummary, type DmContext } from './logic/room-summary';
import { isObject, parseCategoriesContent, spaceChildVia } from './logic/state-content';
import { TriedPairs } from './logic/tried-pairs';
import { unreadTitle, unreadTotal } from './logic/unread-title';
import {
  checkOwnDeviceVerified,
  initVoiceTracking,
  mxcToThumbnailUrl,
  prefetchThumbnails,
  refreshVoiceParticipants,
  stopVoicePolling,
  subscribeVerificationRequests,
} from './seams';

export const SPACE_CHILD_EVENT_TYPE = 'm.space.child';
const CALL_MEMBER_EVENT_TYPES = new Set(['org.matrix.msc3401.call.member', 'm.call.member', 'org.matrix.msc3401.call']);
export const VERIFICATION_CHECK_DELAY_MS = 3000;
/** Joins of space children running at once; the rest wait their turn. */
export const AUTO_JOIN_CONCURRENCY = 4;

// Module state, one per page.
let attachedClient: MatrixClient | null = null;
let verificationUnsubscribe: (() => void) | null = null;
// Clients whose events are wired (listeners are added once per client).
const wiredClients = new WeakSet<MatrixClient>();
// Clients whose first full pass has run: before it, event handlers leave the
// work to that pass, which rebuilds everything anyway.
const passedClients = new WeakSet<MatrixClient>();
const triedPairs = new TriedPairs();
let verificationTimer: ReturnType<typeof setTimeout> | null = null;

export function attachClientListeners(client: MatrixClient): void {
  if (attachedClient === client) return;
  stopVoicePolling();
  verificationUnsubscribe?.();
  verificationUnsubscribe = null;
  attachedClient = client;
  verificationUnsubscribe = subscribeVerificationRequests(client);
  requestNotificationPermission();
  trackRoomChanges(client);
  if (!wiredClients.has(client)) {
    wiredClients.add(client);
    wireClientEvents(client);
  }
  initVoiceTracking(client);
}

function wireClientEvents(client: MatrixClient): void {
  // A stopped client that is no longer attached must not write into the
  // stores of a later session.
  const live = () => attachedClient === client;
  const patching = () => live() && passedClients.has(client);

  client.on(ClientEvent.Sync, (state: SyncState) => {
    if (!live()) return;
    if (state === SyncState.Prepared || state === SyncState.Syncing) void onSyncReady(client);
    else if (state === SyncState.Error) useRoomStore.getState().setSyncState('ERROR');
  });

  client.on(RoomEvent.Name, (room: Room) => {
    if (!patching()) return;
    useRoomStore.getState().updateRoom(room.roomId, { name: room.name });
  });

  client.on(RoomStateEvent.Events, (event: MatrixEvent) => {
    if (!patching()) return;
    try {
      onAvatarEvent(client, event);
    } catch (e) {
      console.warn('RoomState.events avatar handler error:', e);
    }
    try {
      onStateEvent(client, event);
    } catch (e) {
      console.warn('RoomState.events handler error:', e);
    }
  });

  client.on(ClientEvent.Room, (room: Room) => {
    if (!patching()) return;
    try {
      putSummary(client, room);
    } catch (e) {
      console.warn('ClientEvent.Room handler error:', e);
    }
  });

  client.on(RoomEvent.MyMembership, (room: Room, membership: string) => {
    if (!patching()) return;
    try {
      if (membership === 'invite' || membership === 'join') {
        putSummary(client, room);
        if (membership === 'join' && room.isSpaceRoom()) autoJoinSpaceChildren(client, room).catch(() => {});
      } else if (membership === 'leave' || membership === 'ban') {
        useRoomStore.getState().removeRoom(room.roomId);
      }
    } catch (e) {
      console.warn('RoomEvent.MyMembership handler error:', e);
    }
  });
}

export function detachClientListeners(): void {
  stopVoicePolling();
  verificationUnsubscribe?.();
  verificationUnsubscribe = null;
  attachedClient = null;
}

/** The space that lists the room as a (linked) child: the last such space in the client's order. */
function parentOf(client: MatrixClient, roomId: string): string | null {
  let parent: string | null = null;
  for (const space of client.getRooms()) {
    if (!space.isSpaceRoom()) continue;
    const link = space.currentState.getStateEvents(SPACE_CHILD_EVENT_TYPE, roomId);
    if (link && spaceChildVia(link.getContent())) parent = space.roomId;
  }
  return parent;
}

function putSummary(client: MatrixClient, room: Room): void {
  const summary = buildRoomSummary(room, client);
  summary.parentSpaceId = parentOf(client, room.roomId);
  const store = useRoomStore.getState();
  store.setRooms(new Map(store.rooms).set(room.roomId, summary));
}

function onAvatarEvent(client: MatrixClient, event: MatrixEvent): void {
  const roomId = event.getRoomId();
  if (event.getType() !== 'm.room.avatar' || !roomId) return;
  const content: unknown = event.getContent();
  const url = isObject(content) && typeof content.url === 'string' && content.url.length > 0 ? content.url : null;
  useRoomStore.getState().updateRoom(roomId, {
    avatarUrl: mxcToThumbnailUrl(url, client.getHomeserverUrl(), 96, 96),
    mxcAvatarUrl: url,
  });
}

function onStateEvent(client: MatrixClient, event: MatrixEvent): void {
  const roomId = event.getRoomId();
  if (!roomId) return;
  const type = event.getType();
  const content: unknown = event.getContent();
  const rooms = useRoomStore.getState();
  if (type === 'm.room.topic') {
    rooms.updateRoom(roomId, { topic: isObject(content) && typeof content.topic === 'string' ? content.topic : null });
  } else if (type === SPACE_CHILD_EVENT_TYPE) {
    const childId = event.getStateKey();
    if (!childId) return;
    if (spaceChildVia(content)) {
      rooms.updateRoom(childId, { parentSpaceId: roomId });
      const space = client.getRoom(roomId);
      if (space?.isSpaceRoom()) autoJoinSpaceChildren(client, space).catch(() => {});
    } else if (rooms.rooms.get(childId)?.parentSpaceId === roomId) {
      rooms.updateRoom(childId, { parentSpaceId: null });
    }
  } else if (type === CATEGORIES_EVENT_TYPE) {
    if (event.getStateKey() !== '') return;
    const { categories, sectionOrder } = parseCategoriesContent(content);
    const store = useCategoryStore.getState();
    if (categories) store.setCategories(roomId, categories);
    if (sectionOrder) store.setSectionOrder(roomId, sectionOrder);
  } else if (CALL_MEMBER_EVENT_TYPES.has(type)) {
    refreshVoiceParticipants(client, roomId);
  }
}

/** One pass: summaries, avatars, emoji, space children, sync state, title, verification check. */
export async function onSyncReady(client: MatrixClient): Promise<void> {
  const changes = takeRoomChanges(client);
  const { rebuilt, structure } = syncRoomList(client, changes);
  passedClients.add(client);

  // Avatars of every room on a full pass, else of the rooms rebuilt now;
  // thumbnails already cached are not fetched again.
  const rooms = useRoomStore.getState().rooms;
  const avatars: string[] = [];
  for (const id of changes.full ? rooms.keys() : rebuilt) {
    const url = rooms.get(id)?.mxcAvatarUrl;
    if (url) avatars.push(url);
  }
  if (avatars.length > 0) {
    try {
      await prefetchThumbnails(avatars);
    } catch {
      // Avatars that could not be fetched load when a view shows them.
    }
  }

  try {
    const emoji = useEmojiPackStore.getState();
    emoji.loadUserEmojis();
    emoji.loadRoomEmojisFor(changes.full ? useRoomStore.getState().rooms.keys() : rebuilt);
  } catch (e) {
    console.warn('Failed to load custom emoji:', e);
  }

  // Children become joinable only through changes of their space or of the
  // client's rooms, so an unchanged space need not be walked again.
  const spaces = structure ? client.getRooms() : [...rebuilt].map((id) => client.getRoom(id));
  for (const room of spaces) {
    try {
      if (room?.isSpaceRoom() && room.getMyMembership() === 'join') autoJoinSpaceChildren(client, room).catch(() => {});
    } catch {
      // A space that cannot be read is tried again at the next pass.
    }
  }

  useRoomStore.getState().setSyncState('PREPARED');
  updateUnreadTitle();

  if (verificationTimer !== null) clearTimeout(verificationTimer);
  verificationTimer = setTimeout(() => {
    verificationTimer = null;
    checkOwnDeviceVerified(client).catch(() => {});
  }, VERIFICATION_CHECK_DELAY_MS);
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

type Sections = { spaceId: string; categories: Category[] | null; sectionOrder: string[] | null }[];

function readSections(room: Room, into: Sections): void {
  const event = room.currentState.getStateEvents(CATEGORIES_EVENT_TYPE, '');
  if (event) into.push({ spaceId: room.roomId, ...parseCategoriesContent(event.getContent()) });
}

/**
 * Rebuilds `rooms` of RoomStore and each space's sections from the client's
 * rooms: every room on a full pass, else the rooms that changed. A room's
 * parent is the first space, in the client's order, that links it as a child.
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
      for (const room of client.getRooms()) {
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
    const spaces = dm.knownSpaces();
    memos.set(client, { rooms, parents, joinedSpaces: structure && spaces === reusedSpaces ? null : spaces });

    useCategoryStore.getState().applySpaceSections(sections);
    if (useRoomStore.getState().rooms !== rooms) useRoomStore.getState().setRooms(rooms);

    for (const id of rooms.keys()) refreshVoiceParticipants(client, id);
  } catch (e) {
    console.error('syncRoomList failed:', e);
  }
  return { rebuilt, structure };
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

// Joins of space children wait here for a free slot.
let runningJoins = 0;
const waitingJoins: (() => void)[] = [];
async function withJoinSlot<T>(f: () => Promise<T>): Promise<T> {
  if (runningJoins >= AUTO_JOIN_CONCURRENCY) await new Promise<void>((r) => waitingJoins.push(r));
  runningJoins += 1;
  try {
    return await f();
  } finally {
    runningJoins -= 1;
    waitingJoins.shift()?.();
  }
}

/** Whether the homeserver says the user left or was banned from a room the client does not hold. */
async function leftEarlier(client: MatrixClient, roomId: string, userId: string): Promise<boolean> {
  try {
    const member: unknown = await client.getStateEvent(roomId, 'm.room.member', userId);
    return isObject(member) && (member.membership === 'leave' || member.membership === 'ban');
  } catch {
    return false; // never a member: nothing to respect
  }
}

async function joinChild(client: MatrixClient, userId: string, childId: string, via: string[]): Promise<void> {
  try {
    await withJoinSlot(async () => {
      if (!client.getRoom(childId) && (await leftEarlier(client, childId, userId))) {
        console.debug('[space] auto-join skipped child', childId, 'left earlier');
        return;
      }
      await client.joinRoom(childId, { viaServers: via });
    });
  } catch (e) {
    console.debug('[space] auto-join skipped child', childId, e);
  }
}

/**
 * Joins the children of a joined space that the user has never been in:
 * children the client holds (joined, invited, left, banned, or spaces) are
 * skipped, as are children the homeserver says the user left or was banned
 * from, and children without `via` servers (removed from the space). Each
 * space/child pair is tried once per page life.
 */
export async function autoJoinSpaceChildren(client: MatrixClient, space: Room): Promise<void> {
  const userId = client.getUserId();
  if (!userId || !space.isSpaceRoom() || space.getMyMembership() !== 'join') return;
  const joins: Promise<void>[] = [];
  for (const link of space.currentState.getStateEvents(SPACE_CHILD_EVENT_TYPE)) {
    const childId = link.getStateKey();
    if (!childId) continue;
    const via = spaceChildVia(link.getContent());
    if (!via) continue;
    // The client holds only rooms the user is or was in (or invited to), and
    // spaces: none of them is joined automatically.
    if (client.getRoom(childId)) continue;
    if (triedPairs.has(space.roomId, childId)) continue;
    triedPairs.add(space.roomId, childId);
    joins.push(joinChild(client, userId, childId, via));
  }
  await Promise.all(joins);
}

/** Writes the unread total of joined, unmuted rooms into the page title. */
export function updateUnreadTitle(): void {
  const prefs = useChannelPrefsStore.getState().prefs;
  const total = unreadTotal(useRoomStore.getState().rooms.values(), (id) => prefs[id]?.isMuted ?? false);
  const title = unreadTitle(total);
  if (typeof document !== 'undefined' && document.title !== title) document.title = title;
}
