// Connects the session client to the stores: the sync pass on every sync
// (sync-pass.ts), and single-room patches from room, membership and state
// events between passes. Attached to each new client by the session, and
// detached at sign-out.

import { ClientEvent, RoomEvent, RoomStateEvent, SyncState, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import { useRoomStore } from './room-store';
import { CATEGORIES_EVENT_TYPE, useCategoryStore } from './category-store';
import { requestNotificationPermission } from './notifications';
import { trackRoomChanges } from './room-change-tracker';
import { buildRoomSummary } from './logic/room-summary';
import { isObject, parseCategoriesContent, SPACE_CHILD_EVENT_TYPE, spaceChildVia } from './logic/state-content';
import { hasPassed, onSyncReady } from './sync-pass';
import { autoJoinSpaceChildren } from './space-auto-join';
import { initVoiceTracking, mxcToThumbnailUrl, refreshVoiceParticipants, stopVoicePolling, subscribeVerificationRequests } from './seams';

const CALL_MEMBER_EVENT_TYPES = new Set(['org.matrix.msc3401.call.member', 'm.call.member', 'org.matrix.msc3401.call']);

// Module state, one per page.
let attachedClient: MatrixClient | null = null;
let verificationUnsubscribe: (() => void) | null = null;
// Clients whose events are wired (listeners are added once per client).
const wiredClients = new WeakSet<MatrixClient>();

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
  const patching = () => live() && hasPassed(client);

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
        // Background joins: each child's failure is recorded by the join itself.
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

/**
 * The space that lists the room as a (linked) child: of several, the one with
 * the lowest id, as the full pass chooses.
 */
function parentOf(client: MatrixClient, roomId: string): string | null {
  let parent: string | null = null;
  for (const space of client.getRooms()) {
    if (!space.isSpaceRoom() || (parent !== null && space.roomId >= parent)) continue;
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
    const summary = rooms.rooms.get(childId);
    if (summary) {
      const parentSpaceId = parentOf(client, childId);
      if (summary.parentSpaceId !== parentSpaceId) rooms.updateRoom(childId, { parentSpaceId });
    }
    if (spaceChildVia(content)) {
      const space = client.getRoom(roomId);
      // Background joins: each child's failure is recorded by the join itself.
      if (space?.isSpaceRoom()) autoJoinSpaceChildren(client, space).catch(() => {});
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
