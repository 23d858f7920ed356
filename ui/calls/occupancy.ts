// Voice-channel occupancy: who is in every room's call, read from the room's
// MatrixRTC call-member state (old and new forms) and the library's own
// group-call records, kept fresh by the sync wiring and a 15 s poll.
import type { MatrixClient, MatrixEvent, Room, RoomMember } from 'matrix-js-sdk';
import { ClientEvent, RoomStateEvent } from 'matrix-js-sdk';
import { useCallStore } from './call-store';
import { mxcToThumbnailUrl } from '@/media';
import { shownName } from '@/shell/primitives/logic/text-cut';
import type { CallParticipant } from './types';
import { CALL_MEMBER_TYPE, LEGACY_CALL_MEMBER_TYPE } from './types';
import { parseCallMemberStateKey } from './logic/identity';
import { isLeftContent, presenceDeadline } from './logic/presence';

export { parseCallMemberStateKey };

/** A state-only member missing from the conference this long is hidden. */
export const STALE_AFTER_MS = 60_000;
export const VOICE_POLL_MS = 15_000;

const staleVoiceMarks = new Map<string, number>();
let pollTimer: ReturnType<typeof setInterval> | null = null;

interface GroupCallLike {
  participants?: Map<{ userId: string }, unknown>;
}
interface GroupCallClient {
  /** Absent where the library runs without call support (no WebRTC). */
  groupCallEventHandler?: { groupCalls?: ReadonlyMap<string, unknown> };
  getGroupCallForRoom?(roomId: string): GroupCallLike | null;
}

const NO_USERS: readonly string[] = [];

function groupCallUsers(client: MatrixClient, roomId: string): readonly string[] {
  const c = client as unknown as GroupCallClient;
  if (!c.groupCallEventHandler) return NO_USERS;
  try {
    const call = c.getGroupCallForRoom?.(roomId);
    const members = call?.participants;
    if (!(members instanceof Map) || members.size === 0) return NO_USERS;
    return [...members.keys()].map((m) => m.userId).filter((u): u is string => typeof u === 'string');
  } catch {
    return NO_USERS;
  }
}

// The room's call-member state events, new type first. Read straight from the
// room state's own maps: every room is looked at on a full sync pass and by
// the poll, and most have none.
function callMemberMaps(room: Room): [ReadonlyMap<string, MatrixEvent> | undefined, ReadonlyMap<string, MatrixEvent> | undefined] {
  const events = room.currentState.events;
  return [events.get(CALL_MEMBER_TYPE), events.get(LEGACY_CALL_MEMBER_TYPE)];
}

function callMemberEvents(room: Room): MatrixEvent[] {
  const [current, legacy] = callMemberMaps(room);
  return [...(current?.values() ?? []), ...(legacy?.values() ?? [])];
}

/** Whether `events` holds exactly the maps' events, in their order. */
function sameEvents(
  events: readonly MatrixEvent[],
  current: ReadonlyMap<string, MatrixEvent> | undefined,
  legacy: ReadonlyMap<string, MatrixEvent> | undefined,
): boolean {
  if (events.length !== (current?.size ?? 0) + (legacy?.size ?? 0)) return false;
  let i = 0;
  for (const map of [current, legacy]) {
    if (map) for (const e of map.values()) if (e !== events[i++]) return false;
  }
  return true;
}

/** A listed user as last read: the member it came from and the entry made of it. */
interface MemberMemo {
  member: RoomMember;
  name: string;
  mxc: string | null;
  entry: CallParticipant;
}

/**
 * What the last refresh of a room read and wrote. A room is refreshed by
 * sync passes, by its call-member events and by the poll; while none of this
 * has changed, the room's list cannot have changed either, and the refresh
 * ends after comparing it.
 */
interface RoomMemo {
  room: Room;
  events: readonly MatrixEvent[];
  groupCallUsers: readonly string[];
  /** Every presence answer of the last scan holds while `from < now <= until`. */
  from: number;
  until: number;
  /** Each active user with the member read for it (null: not a member). */
  members: Map<string, MemberMemo | null>;
  /** The room's entry in `participantsByRoom` after that refresh. */
  stored: readonly CallParticipant[] | undefined;
}

/**
 * The memos of a client's rooms. It also keeps apart the rooms whose memo
 * cannot hold for ever (a presence that ends, a group call in the library):
 * a sync pass looks at those again without walking every memo.
 */
class RoomMemos extends Map<string, RoomMemo> {
  readonly timed = new Set<string>();

  override set(roomId: string, memo: RoomMemo): this {
    if (memo.until !== Infinity || memo.groupCallUsers.length > 0) this.timed.add(roomId);
    else this.timed.delete(roomId);
    return super.set(roomId, memo);
  }

  override delete(roomId: string): boolean {
    this.timed.delete(roomId);
    return super.delete(roomId);
  }

  override clear(): void {
    this.timed.clear();
    super.clear();
  }
}

let memos = new WeakMap<MatrixClient, RoomMemos>();
const watched = new WeakSet<MatrixClient>();
// Rooms whose call-member state, or a listed user's member event, changed
// since the last sync pass's occupancy step.
let dirtyRooms = new WeakMap<MatrixClient, Set<string>>();
// The room of the own call at the last sync pass's occupancy step.
let lastCallRoomId: string | null = null;

function dirtyOf(client: MatrixClient): Set<string> {
  let set = dirtyRooms.get(client);
  if (!set) dirtyRooms.set(client, (set = new Set()));
  return set;
}

function memosOf(client: MatrixClient): RoomMemos {
  let map = memos.get(client);
  if (!map) memos.set(client, (map = new RoomMemos()));
  // A room's first call-member event drops its memo: a room remembered
  // without call state is not read again until then (or until the poll).
  // First among the listeners, so a refresh on that event (the sync
  // wiring's) already reads the room afresh.
  if (!watched.has(client)) {
    watched.add(client);
    client.prependListener(RoomStateEvent.Events, (event: MatrixEvent) => {
      const type = event.getType();
      const roomId = event.getRoomId() ?? '';
      if (type === CALL_MEMBER_TYPE || type === LEGACY_CALL_MEMBER_TYPE) {
        memos.get(client)?.delete(roomId);
        dirtyOf(client).add(roomId);
      } else if (
        type === 'm.room.member' &&
        memos
          .get(client)
          ?.get(roomId)
          ?.members.has(event.getStateKey() ?? '')
      ) {
        dirtyOf(client).add(roomId);
      }
    });
  }
  return map;
}

const sameItems = <T>(a: readonly T[], b: readonly T[]): boolean => a.length === b.length && a.every((x, i) => x === b[i]);

function membersUnchanged(room: Room, members: Map<string, MemberMemo | null>): boolean {
  for (const [userId, memo] of members) {
    const member = room.getMember(userId);
    if (!memo) {
      if (member) return false;
    } else if (member !== memo.member || member.name !== memo.name || (member.getMxcAvatarUrl() ?? null) !== memo.mxc) {
      return false;
    }
  }
  return true;
}

/** The user's entry; the one made last time when the member is unchanged (no new thumbnail address). */
function occupancyEntry(client: MatrixClient, room: Room, userId: string, previous: MemberMemo | null | undefined): MemberMemo | null {
  const member = room.getMember(userId);
  if (!member) return null;
  const mxc = member.getMxcAvatarUrl() ?? null;
  if (previous && previous.member === member && previous.name === member.name && previous.mxc === mxc) return previous;
  return {
    member,
    name: member.name,
    mxc,
    entry: {
      userId,
      displayName: shownName(member.name || userId),
      avatarUrl: mxcToThumbnailUrl(mxc, client.getHomeserverUrl()),
      mxcAvatarUrl: mxc,
      isSpeaking: false,
      isAudioMuted: false,
      isVideoMuted: true,
      feedId: null,
    },
  };
}

export function refreshVoiceParticipants(client: MatrixClient, roomId: string, now = Date.now()): void {
  const room = client.getRoom(roomId);
  if (!room) return;
  const fromGroupCall = groupCallUsers(client, roomId);
  const call = useCallStore.getState();
  const roomMemos = memosOf(client);
  const memo = roomMemos.get(roomId);
  // Most rooms have no call at all and had none before: nothing to do.
  const quiet = fromGroupCall.length === 0 && staleVoiceMarks.size === 0 && !call.participantsByRoom.has(roomId);
  if (quiet && memo?.room === room && memo.events.length === 0) return;
  const [current, legacy] = callMemberMaps(room);
  if (quiet && !current?.size && !legacy?.size) {
    roomMemos.set(roomId, { room, events: [], groupCallUsers: NO_USERS, from: -Infinity, until: Infinity, members: new Map(), stored: undefined });
    return;
  }

  // Outside the room of the user's own call the list hangs only on the room's
  // call state, its members and the clock: unchanged, nothing to do.
  if (
    memo &&
    call.activeCallRoomId !== roomId &&
    memo.room === room &&
    memo.from < now &&
    now <= memo.until &&
    call.participantsByRoom.get(roomId) === memo.stored &&
    sameEvents(memo.events, current, legacy) &&
    sameItems(memo.groupCallUsers, fromGroupCall) &&
    membersUnchanged(room, memo.members)
  ) {
    return;
  }

  // Debug lines are written only when the room's list changes: a room with
  // calls is refreshed on full sync passes and every 15 s, and a line per
  // member each time would cost more than the pass itself.
  const notes: unknown[][] = [];
  const debug = (...line: unknown[]) => notes.push(line);
  const active = new Set<string>();
  const groupCall = new Set<string>();
  const stateOnly = new Set<string>();
  const events = callMemberEvents(room);

  if (fromGroupCall.length > 0) {
    debug('[voice] Room ', roomId, ': SDK GroupCall found ', fromGroupCall.length, ' participants');
    for (const u of fromGroupCall) {
      active.add(u);
      groupCall.add(u);
    }
  }

  let from = -Infinity;
  let until = Infinity;
  for (const e of events) {
    const key = e.getStateKey() ?? '';
    const userId = key ? parseCallMemberStateKey(key) : null;
    if (!userId || active.has(userId)) continue;
    // Only the user a key names may claim a presence under it.
    if (e.getSender() !== userId) continue;
    const content: unknown = e.getContent();
    if (isLeftContent(content)) continue;
    const deadline = presenceDeadline(content, e.getTs());
    if (now > deadline) {
      from = Math.max(from, deadline);
      continue;
    }
    until = Math.min(until, deadline);
    active.add(userId);
    if (!groupCall.has(userId)) stateOnly.add(userId);
    debug('[voice] Room ', roomId, ': state event detected active user ', userId, ' (key=', key, ')');
  }
  if (events.length > 0 || fromGroupCall.length > 0) {
    debug('[voice] Room ', roomId, ': ', events.length, ' state events, ', active.size, ' active users');
  }

  const inConferenceHere = call.activeCallRoomId === roomId && call.connectionState === 'connected';
  const own = client.getUserId();
  const conferenceUsers = new Set<string>([...call.participants.values()].map((p) => p.userId));
  if (own) conferenceUsers.add(own);

  const members = new Map<string, MemberMemo | null>();
  const list: CallParticipant[] = [];
  for (const userId of active) {
    if (userId === own && call.activeCallRoomId === roomId) continue;
    const mark = `${roomId}|${userId}`;
    if (inConferenceHere && stateOnly.has(userId) && !conferenceUsers.has(userId)) {
      const since = staleVoiceMarks.get(mark) ?? now;
      staleVoiceMarks.set(mark, since);
      if (now - since > STALE_AFTER_MS) {
        debug('[voice] Room ', roomId, ': hiding stale state-only voice member ', userId, ' (missing from LiveKit >60s)');
        continue;
      }
    } else {
      staleVoiceMarks.delete(mark);
    }
    const read = occupancyEntry(client, room, userId, memo?.members.get(userId));
    members.set(userId, read);
    if (read) list.push(read.entry);
  }
  for (const mark of [...staleVoiceMarks.keys()]) {
    const [markRoom, markUser] = [mark.slice(0, mark.indexOf('|')), mark.slice(mark.indexOf('|') + 1)];
    if (markRoom === roomId && !active.has(markUser)) staleVoiceMarks.delete(mark);
  }
  const prev = call.participantsByRoom.get(roomId) ?? [];
  if (!(list.length === 0 && prev.length === 0) && !sameOccupancy(prev, list)) {
    for (const line of notes) console.debug(...line);
    useCallStore.getState().setRoomParticipants(roomId, list);
  }
  // The room of the user's own call also hangs on the conference and on stale marks: always read afresh.
  if (call.activeCallRoomId === roomId) roomMemos.delete(roomId);
  else
    roomMemos.set(roomId, {
      room,
      events,
      groupCallUsers: fromGroupCall,
      from,
      until,
      members,
      stored: useCallStore.getState().participantsByRoom.get(roomId),
    });
}

function sameOccupancy(a: readonly CallParticipant[], b: readonly CallParticipant[]): boolean {
  return (
    a.length === b.length &&
    a.every(
      (p, i) =>
        p.userId === b[i].userId && p.displayName === b[i].displayName && p.mxcAvatarUrl === b[i].mxcAvatarUrl && p.avatarUrl === b[i].avatarUrl,
    )
  );
}

/**
 * The occupancy step of a sync pass. `touched`: the rooms the pass rebuilt,
 * or null when it rebuilt every room (then every room is refreshed). Else a
 * list can only have changed in those rooms, in rooms whose call-member
 * state or listed members changed (the tracker's own listener notes them),
 * in rooms where a listed presence has expired since, in rooms with a group
 * call in the library, and in the room of the own call or the one it just
 * left: only these are refreshed.
 */
export function refreshVoiceOccupancy(client: MatrixClient, touched: Iterable<string> | null, now = Date.now()): void {
  const roomMemos = memosOf(client);
  const dirty = dirtyOf(client);
  const callRoomId = useCallStore.getState().activeCallRoomId;
  if (touched === null) {
    dirty.clear();
    lastCallRoomId = callRoomId;
    for (const room of client.getRooms()) refreshVoiceParticipants(client, room.roomId, now);
    return;
  }
  const ids = new Set(touched);
  for (const id of dirty) ids.add(id);
  dirty.clear();
  for (const id of roomMemos.timed) {
    const memo = roomMemos.get(id)!;
    if (now > memo.until || memo.groupCallUsers.length > 0) ids.add(id);
  }
  const groupCalls = (client as unknown as GroupCallClient).groupCallEventHandler?.groupCalls;
  if (groupCalls instanceof Map) for (const id of groupCalls.keys()) if (typeof id === 'string') ids.add(id);
  if (callRoomId) ids.add(callRoomId);
  if (lastCallRoomId && lastCallRoomId !== callRoomId) ids.add(lastCallRoomId);
  lastCallRoomId = callRoomId;
  for (const id of ids) refreshVoiceParticipants(client, id, now);
}

function hasCallState(client: MatrixClient, room: Room): boolean {
  const [current, legacy] = callMemberMaps(room);
  return (current?.size ?? 0) > 0 || (legacy?.size ?? 0) > 0 || groupCallUsers(client, room.roomId).length > 0;
}

export function initVoiceTracking(client: MatrixClient): void {
  client.once(ClientEvent.Sync, () => {
    console.debug('[voice] Initial sync complete, scanning all rooms for voice participants');
    for (const room of client.getRooms()) refreshVoiceParticipants(client, room.roomId);
  });
  startVoicePolling(client);
}

export function startVoicePolling(client: MatrixClient): void {
  stopVoicePolling();
  pollTimer = setInterval(() => {
    const roomMemos = memosOf(client);
    for (const room of client.getRooms()) {
      if (!hasCallState(client, room)) continue;
      // A room remembered without call state is read afresh. For the others
      // the refresh compares what it last read (events, members, group call,
      // the clock against the presences' ends) and reads the room again only
      // when any of it differs: an idle poll over many rooms costs little.
      if (roomMemos.get(room.roomId)?.events.length === 0) roomMemos.delete(room.roomId);
      refreshVoiceParticipants(client, room.roomId);
    }
  }, VOICE_POLL_MS);
}

export function stopVoicePolling(): void {
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = null;
  staleVoiceMarks.clear();
  memos = new WeakMap();
  dirtyRooms = new WeakMap();
  lastCallRoomId = null;
}
