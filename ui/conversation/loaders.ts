// Filling MessageStore and MemberStore from the session client: a room's
// list, older history, the member list and a thread.

import { RoomStateEvent, type MatrixClient, type MatrixEvent, type Room, type RoomMember as SdkRoomMember } from 'matrix-js-sdk';
import type { ChatMessage } from './types';
import type { RoomMember } from '@/sync/types';
import { eventToMessage } from './event-mapping';
import { rebuildRoomList } from './live-feed';
import { useMessageStore } from './message-store';
import { useMemberStore, powerLevelOf } from '@/sync';
import { mxcToThumbnailUrl } from '@/media';
import { shownName } from '@/shell/primitives/logic/text-cut';
import { asObject, objectField } from './logic/content';

export const HISTORY_PAGE = 30;
export const THREAD_LIMIT = 100;

/** Rebuilds the room's list from its live timeline, then its members. */
export function reloadRoomMessages(client: MatrixClient, roomId: string): void {
  if (!client.getRoom(roomId)) return;
  rebuildRoomList(client, roomId);
  loadRoomMembers(client, roomId);
}

/** Pages of older events one load fetches at most while they bring no row. */
export const MAX_EMPTY_PAGES = 50;

const rowCount = (roomId: string) => useMessageStore.getState().messagesByRoom.get(roomId)?.length ?? 0;

/**
 * Loads older events into the live timeline, 30 at a time, and rebuilds the
 * list. A page that brings no row (only reactions, edits or state) is
 * followed by the next one at once, with the loading flag still set, until a
 * row appears or the room's start is reached: at the top of the list no
 * further scroll would ask again. A room of nothing but hidden events stops
 * after MAX_EMPTY_PAGES pages.
 */
export async function loadMoreHistory(client: MatrixClient, roomId: string): Promise<void> {
  const room = client.getRoom(roomId);
  if (!room) return;
  const store = useMessageStore.getState();
  store.setLoadingHistory(true);
  try {
    const before = rowCount(roomId);
    for (let page = 0; page < MAX_EMPTY_PAGES; page++) {
      await client.scrollback(room, HISTORY_PAGE);
      rebuildRoomList(client, roomId);
      if (rowCount(roomId) > before || room.oldState.paginationToken === null) break;
    }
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

/**
 * A joined member as read from the room state. Its picture is read from the
 * room state's member only when something asks for it: a list shows a few of
 * a room's thousand members, and reading every member event's content up
 * front would cost more than the rest of the load. Once read, it is kept.
 */
class JoinedMember implements RoomMember {
  // Fields are declared for the type alone and set by the constructor: a
  // class field definition per field costs several times the plain stores on
  // a room's thousand members.
  declare readonly userId: string;
  declare readonly displayName: string;
  declare readonly powerLevel: number;
  declare readonly membership: 'join';
  declare private readonly source: SdkRoomMember;
  declare private readonly homeserver: string;
  /** The picture's content URI once read (null: none), or undefined before. */
  declare private mxc: string | null | undefined;
  declare private http: string | null | undefined;

  constructor(source: SdkRoomMember, powerLevel: number, homeserver: string) {
    this.userId = source.userId;
    this.displayName = shownName(source.name);
    this.powerLevel = powerLevel;
    this.membership = 'join';
    this.source = source;
    this.homeserver = homeserver;
    this.mxc = undefined;
    this.http = undefined;
  }

  get mxcAvatarUrl(): string | null {
    if (this.mxc === undefined) this.mxc = this.source.getMxcAvatarUrl() ?? null;
    return this.mxc;
  }

  get avatarUrl(): string | null {
    if (this.http === undefined) this.http = this.mxcAvatarUrl === null ? null : mxcToThumbnailUrl(this.mxcAvatarUrl, this.homeserver);
    return this.http;
  }

  /** Whether the member's picture is still the one this object shows. */
  samePicture(member: SdkRoomMember): boolean {
    // Not read yet, from the member itself: whenever it is read, it is the member's picture then.
    if (this.mxc === undefined && this.source === member) return true;
    return this.mxcAvatarUrl === (member.getMxcAvatarUrl() ?? null);
  }
}

// Power levels the user has just given members, per client, room and
// member, with the room's power-levels event they were set over: an input to
// the member list's rebuild while that event is still the room's (the
// homeserver's next one brings the change, or another), so a rebuild in
// between does not show the old level.
interface SettingLevel {
  level: number;
  over: string | undefined;
}
const settingLevels = new WeakMap<MatrixClient, Map<string, Map<string, SettingLevel>>>();

const powerLevelsEventId = (room: Room): string | undefined => room.currentState.getStateEvents('m.room.power_levels', '')?.getId() ?? undefined;

/** The member's power level as the user is setting it (null: the change failed), shown until the room's power levels change. */
export function expectPowerLevel(client: MatrixClient, roomId: string, userId: string, level: number | null): void {
  let rooms = settingLevels.get(client);
  if (!rooms) settingLevels.set(client, (rooms = new Map()));
  let members = rooms.get(roomId);
  if (level === null) {
    members?.delete(userId);
    if (members?.size === 0) rooms.delete(roomId);
    return;
  }
  const room = client.getRoom(roomId);
  if (!room) return;
  if (!members) rooms.set(roomId, (members = new Map()));
  members.set(userId, { level, over: powerLevelsEventId(room) });
}

/**
 * Replaces the room's member list: its joined members with their power levels.
 * Members that did not change keep their objects, and a list that did not
 * change at all is left in place, so a refresh redraws only what changed.
 */
export function loadRoomMembers(client: MatrixClient, roomId: string): void {
  const room = client.getRoom(roomId);
  if (!room) return;
  const power = asObject(room.currentState.getStateEvents('m.room.power_levels', '')?.getContent());
  const users = objectField(power, 'users');
  const previous = useMemberStore.getState().membersByRoom.get(roomId);
  // A first load has no earlier objects to keep, and needs no map of them.
  const before = previous?.length ? new Map(previous.map((m) => [m.userId, m])) : null;
  const homeserver = client.getHomeserverUrl();
  const usersDefault = power?.users_default;
  const setting = levelsBeingSet(client, room);
  // One pass over the room's members: the joined ones, read from the room
  // state's own record. `getMembers` copies it with `Object.values` first, and
  // on a record of a thousand user ids that copy costs more than the pass.
  const members: RoomMember[] = [];
  let unchanged = previous !== undefined;
  const all = room.currentState.members;
  for (const userId in all) {
    const m = all[userId];
    if (m.membership !== 'join') continue;
    const powerLevel = setting?.get(m.userId)?.level ?? powerLevelOf(users, usersDefault, m.userId);
    const old = before?.get(m.userId);
    if (
      old &&
      old.displayName === shownName(m.name) &&
      old.membership === 'join' &&
      old.powerLevel === powerLevel &&
      (old instanceof JoinedMember ? old.samePicture(m) : old.mxcAvatarUrl === (m.getMxcAvatarUrl() ?? null))
    ) {
      if (previous?.[members.length] !== old) unchanged = false;
      members.push(old);
      continue;
    }
    unchanged = false;
    members.push(new JoinedMember(m, powerLevel, homeserver));
  }
  if (previous !== undefined && previous.length !== members.length) unchanged = false;
  if (!unchanged) useMemberStore.getState().setMembers(roomId, members);
}

const MEMBER_STATE = new Set(['m.room.member', 'm.room.power_levels']);

/** The levels being set in the room while its power levels are the ones they were set over; the others are spent. */
function levelsBeingSet(client: MatrixClient, room: Room): Map<string, SettingLevel> | undefined {
  const members = settingLevels.get(client)?.get(room.roomId);
  if (!members) return undefined;
  const now = powerLevelsEventId(room);
  for (const [userId, s] of members) if (s.over !== now) members.delete(userId);
  return members;
}

/**
 * Keeps the room's member list following its membership and power levels
 * (joins, leaves, kicks, bans, names, roles) until the returned function is
 * called. The changes of one sync are read once, after the last of them.
 */
export function followRoomMembers(client: MatrixClient, roomId: string): () => void {
  let queued = false;
  let stopped = false;
  const onState = (event: MatrixEvent) => {
    if (queued || stopped || event.getRoomId() !== roomId || !MEMBER_STATE.has(event.getType())) return;
    queued = true;
    queueMicrotask(() => {
      queued = false;
      if (stopped) return;
      try {
        loadRoomMembers(client, roomId);
      } catch (e) {
        console.error('Failed to update room members:', e);
      }
    });
  };
  client.on(RoomStateEvent.Events, onState);
  return () => {
    stopped = true;
    client.off(RoomStateEvent.Events, onState);
  };
}

// The newest load of each thread; an older load's answer arriving later is dropped.
const threadLoads = new Map<string, number>();
let threadLoadCount = 0;

/** Replaces the thread's list: the root, then up to 100 of its newest replies, oldest first. */
export async function loadThreadMessages(client: MatrixClient, roomId: string, rootId: string): Promise<void> {
  const room = client.getRoom(roomId);
  if (!room) return;
  const load = ++threadLoadCount;
  threadLoads.set(rootId, load);
  const newest = () => threadLoads.get(rootId) === load;
  const rootEvent = (): MatrixEvent | undefined => room.findEventById(rootId);
  try {
    const result = await client.relations(roomId, rootId, 'm.thread', 'm.room.message', { limit: THREAD_LIMIT });
    if (!newest()) return;
    const list: ChatMessage[] = [];
    const root = rootEvent();
    if (root) list.push(eventToMessage(root, client));
    for (const event of result.events) {
      // Only messages of this thread: an answer may carry other events.
      if (event.getId() !== rootId && event.getType() === 'm.room.message' && event.threadRootId === rootId) list.push(eventToMessage(event, client));
    }
    list.sort((a, b) => a.timestamp - b.timestamp);
    useMessageStore.getState().setThreadMessages(rootId, list);
  } catch (e) {
    if (!newest()) return;
    console.error('Failed to load thread messages:', e);
    const root = rootEvent();
    if (root) useMessageStore.getState().setThreadMessages(rootId, [eventToMessage(root, client)]);
  }
}
