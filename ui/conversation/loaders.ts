// Filling MessageStore and MemberStore from the session client: a room's
// list, older history, the member list and a thread.

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import type { ChatMessage, RoomMember } from './types';
import { eventToMessage } from './event-mapping';
import { rebuildRoomList } from './live-feed';
import { useMessageStore } from './message-store';
import { useMemberStore } from './member-store';
import { mxcToThumbnailUrl } from './seams';
import { asObject, objectField } from './logic/content';
import { powerLevelOf } from './logic/power-levels';

export const HISTORY_PAGE = 30;
export const THREAD_LIMIT = 100;

/** Rebuilds the room's list from its live timeline, then its members. */
export function reloadRoomMessages(client: MatrixClient, roomId: string): void {
  if (!client.getRoom(roomId)) return;
  rebuildRoomList(client, roomId);
  loadRoomMembers(client, roomId);
}

/** Loads up to 30 older events into the live timeline, then rebuilds the list. */
export async function loadMoreHistory(client: MatrixClient, roomId: string): Promise<void> {
  const room = client.getRoom(roomId);
  if (!room) return;
  const store = useMessageStore.getState();
  store.setLoadingHistory(true);
  try {
    await client.scrollback(room, HISTORY_PAGE);
    rebuildRoomList(client, roomId);
  } catch (e) {
    console.warn('Failed to load older messages:', e);
  } finally {
    useMessageStore.getState().setLoadingHistory(false);
  }
}

/** Whether the homeserver may hold history older than what the room has loaded. */
export function hasOlderHistory(client: MatrixClient, roomId: string): boolean {
  const room = client.getRoom(roomId);
  return room !== null && room.oldState.paginationToken !== null;
}

/** Replaces the room's member list: its joined members with their power levels. */
export function loadRoomMembers(client: MatrixClient, roomId: string): void {
  const room = client.getRoom(roomId);
  if (!room) return;
  const power = asObject(room.currentState.getStateEvents('m.room.power_levels', '')?.getContent());
  const users = objectField(power, 'users');
  const members: RoomMember[] = room.getJoinedMembers().map((m) => {
    const mxc = m.getMxcAvatarUrl() ?? null;
    return {
      userId: m.userId,
      displayName: m.name,
      avatarUrl: mxcToThumbnailUrl(mxc, client.getHomeserverUrl()),
      mxcAvatarUrl: mxc,
      membership: m.membership ?? 'join',
      powerLevel: powerLevelOf(users, power?.users_default, m.userId),
    };
  });
  useMemberStore.getState().setMembers(roomId, members);
}

/** Replaces the thread's list: the root, then up to 100 of its newest replies, oldest first. */
export async function loadThreadMessages(client: MatrixClient, roomId: string, rootId: string): Promise<void> {
  const room = client.getRoom(roomId);
  if (!room) return;
  const rootEvent = (): MatrixEvent | undefined => room.findEventById(rootId);
  try {
    const result = await client.relations(roomId, rootId, 'm.thread', 'm.room.message', { limit: THREAD_LIMIT });
    const list: ChatMessage[] = [];
    const root = rootEvent();
    if (root) list.push(eventToMessage(root, client));
    for (const event of result.events) {
      if (event.getId() !== rootId) list.push(eventToMessage(event, client));
    }
    list.sort((a, b) => a.timestamp - b.timestamp);
    useMessageStore.getState().setThreadMessages(rootId, list);
  } catch (e) {
    console.error('Failed to load thread messages:', e);
    const root = rootEvent();
    if (root) useMessageStore.getState().setThreadMessages(rootId, [eventToMessage(root, client)]);
  }
}
