// Connects the session client to the stores: the sync pass on every sync
// (sync-pass.ts), and between passes the rooms that room, membership and
// state events change, rebuilt at once by the same writer as a pass (so a
// later pass never undoes them). Attached to each new client by the session,
// and detached at sign-out.

import { ClientEvent, RoomEvent, RoomStateEvent, SyncState, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import { useRoomStore } from './room-store';
import { CATEGORIES_EVENT_TYPE, useCategoryStore } from './category-store';
import { requestNotificationPermission } from './notifications';
import { trackRoomChanges } from './room-change-tracker';
import { parseCategoriesContent, SPACE_CHILD_EVENT_TYPE, spaceChildVia } from './logic/state-content';
import { hasPassed, onSyncReady, rebuildRooms } from './sync-pass';
import { autoJoinSpaceChildren } from './space-auto-join';
import { initVoiceTracking, refreshVoiceParticipants, stopVoicePolling, subscribeVerificationRequests } from './seams';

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

/** State types whose change is shown by the summary of their room. */
const SUMMARY_STATE = new Set(['m.room.avatar', 'm.room.topic']);

function wireClientEvents(client: MatrixClient): void {
  // A stopped client that is no longer attached must not write into the
  // stores of a later session.
  const live = () => attachedClient === client;
  const patching = () => live() && hasPassed(client);

  // The rooms that events of one step of the library change are rebuilt
  // together, once that step is over.
  let pending: Set<string> | null = null;
  let structure = false;
  const rebuild = (roomId: string, changesStructure = false) => {
    structure ||= changesStructure;
    if (pending) {
      pending.add(roomId);
      return;
    }
    pending = new Set([roomId]);
    queueMicrotask(() => {
      const rooms = pending!;
      const withStructure = structure;
      pending = null;
      structure = false;
      if (live()) rebuildRooms(client, rooms, withStructure);
    });
  };

  client.on(ClientEvent.Sync, (state: SyncState) => {
    if (!live()) return;
    if (state === SyncState.Prepared || state === SyncState.Syncing) void onSyncReady(client);
    else if (state === SyncState.Error) useRoomStore.getState().setSyncState('ERROR');
  });

  client.on(RoomEvent.Name, (room: Room) => {
    if (patching()) rebuild(room.roomId);
  });

  client.on(RoomStateEvent.Events, (event: MatrixEvent) => {
    if (!patching()) return;
    try {
      onStateEvent(client, event, rebuild);
    } catch (e) {
      console.warn('RoomState.events handler error:', e);
    }
  });

  client.on(ClientEvent.Room, (room: Room) => {
    if (patching()) rebuild(room.roomId, true);
  });

  client.on(RoomEvent.MyMembership, (room: Room, membership: string) => {
    if (!patching()) return;
    try {
      if (membership === 'invite' || membership === 'join') {
        rebuild(room.roomId, true);
        // Background joins: each child's failure is recorded by the join itself.
        if (membership === 'join' && room.isSpaceRoom()) autoJoinSpaceChildren(client, room).catch(() => {});
      } else if (membership === 'leave' || membership === 'ban') {
        // The room reads as left from now on; what was chosen in it goes.
        useRoomStore.getState().forgetSelections(room.roomId);
        rebuild(room.roomId, true);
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

function onStateEvent(client: MatrixClient, event: MatrixEvent, rebuild: (roomId: string, structure?: boolean) => void): void {
  const roomId = event.getRoomId();
  if (!roomId) return;
  const type = event.getType();
  if (SUMMARY_STATE.has(type)) {
    rebuild(roomId);
  } else if (type === SPACE_CHILD_EVENT_TYPE) {
    const childId = event.getStateKey();
    if (!childId) return;
    // Which space a child belongs to is decided for all rooms at once.
    rebuild(childId, true);
    if (spaceChildVia(event.getContent())) {
      const space = client.getRoom(roomId);
      // Background joins: each child's failure is recorded by the join itself.
      if (space?.isSpaceRoom()) autoJoinSpaceChildren(client, space).catch(() => {});
    }
  } else if (type === CATEGORIES_EVENT_TYPE) {
    if (event.getStateKey() !== '') return;
    const { categories, sectionOrder } = parseCategoriesContent(event.getContent());
    const store = useCategoryStore.getState();
    const eventId = event.getId() ?? undefined;
    if (categories) store.setCategories(roomId, categories, eventId);
    if (sectionOrder) store.setSectionOrder(roomId, sectionOrder, eventId);
  } else if (CALL_MEMBER_EVENT_TYPES.has(type)) {
    refreshVoiceParticipants(client, roomId);
  }
}
