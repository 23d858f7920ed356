// Connects the session client to the stores: a full pass on every sync, and
// single-room patches from room, membership and state events between passes.

import { ClientEvent, RoomEvent, RoomStateEvent, SyncState, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import type { RoomSummary } from './types';
import { useRoomStore } from './room-store';
import { CATEGORIES_EVENT_TYPE, useCategoryStore } from './category-store';
import { useChannelPrefsStore } from './channel-prefs-store';
import { useEmojiPackStore } from './emoji-pack-store';
import { requestNotificationPermission } from './notifications';
import { buildRoomSummary, sameSummary } from './logic/room-summary';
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

  initVoiceTracking(client);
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
  store.setRooms({ ...store.rooms, [room.roomId]: summary });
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
    } else if (rooms.rooms[childId]?.parentSpaceId === roomId) {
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

/** One full pass: summaries, avatars, emoji, space children, state, title, verification check. */
export async function onSyncReady(client: MatrixClient): Promise<void> {
  syncRoomList(client);
  passedClients.add(client);

  const avatars: string[] = [];
  for (const summary of Object.values(useRoomStore.getState().rooms)) {
    if (summary.mxcAvatarUrl) avatars.push(summary.mxcAvatarUrl);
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
    emoji.loadRoomEmojisFor(Object.keys(useRoomStore.getState().rooms));
  } catch (e) {
    console.warn('Failed to load custom emoji:', e);
  }

  for (const room of client.getRooms()) {
    try {
      if (room.isSpaceRoom() && room.getMyMembership() === 'join') autoJoinSpaceChildren(client, room).catch(() => {});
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

/** Rebuilds `rooms` of RoomStore and each space's sections from the client's rooms. */
export function syncRoomList(client: MatrixClient): void {
  try {
    const rooms = client.getRooms();
    const next: Record<string, RoomSummary> = {};
    for (const room of rooms) {
      try {
        next[room.roomId] = buildRoomSummary(room, client);
      } catch (e) {
        console.warn('Failed to build summary for room', room.roomId, e);
      }
    }

    const sections: { spaceId: string; categories: ReturnType<typeof parseCategoriesContent>['categories']; sectionOrder: string[] | null }[] = [];
    for (const room of rooms) {
      try {
        if (!room.isSpaceRoom()) continue;
        for (const link of room.currentState.getStateEvents(SPACE_CHILD_EVENT_TYPE)) {
          const childId = link.getStateKey();
          const child = childId ? next[childId] : undefined;
          // Built in this pass and not yet shared, so it may be set in place.
          if (child && child.parentSpaceId === null && spaceChildVia(link.getContent())) child.parentSpaceId = room.roomId;
        }
        const categories = room.currentState.getStateEvents(CATEGORIES_EVENT_TYPE, '');
        if (categories) sections.push({ spaceId: room.roomId, ...parseCategoriesContent(categories.getContent()) });
      } catch (e) {
        console.warn('Failed to resolve space parents for room', room.roomId, e);
      }
    }

    // Unchanged rooms keep their summary objects, so views of them need not redraw.
    const previous = useRoomStore.getState().rooms;
    let changed = Object.keys(previous).length !== Object.keys(next).length;
    for (const id in next) {
      const old = previous[id];
      if (old && sameSummary(old, next[id])) next[id] = old;
      else changed = true;
    }
    useCategoryStore.getState().applySpaceSections(sections);
    if (changed) useRoomStore.getState().setRooms(next);

    for (const room of rooms) refreshVoiceParticipants(client, room.roomId);
  } catch (e) {
    console.error('syncRoomList failed:', e);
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
  const prefs = useChannelPrefsStore.getState();
  const total = unreadTotal(Object.values(useRoomStore.getState().rooms), (id) => prefs.isMuted(id));
  if (typeof document !== 'undefined') document.title = unreadTitle(total);
}
