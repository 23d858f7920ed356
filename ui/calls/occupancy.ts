// Voice-channel occupancy: who is in every room's call, read from the room's
// MatrixRTC call-member state (old and new forms) and the library's own
// group-call records, kept fresh by the sync wiring and a 15 s poll.
import type { MatrixClient, MatrixEvent, Room } from 'matrix-js-sdk';
import { ClientEvent } from 'matrix-js-sdk';
import { useCallStore } from './call-store';
import { mxcToThumbnailUrl } from './seams';
import type { CallParticipant } from './types';
import { CALL_MEMBER_TYPE, LEGACY_CALL_MEMBER_TYPE } from './types';
import { parseCallMemberStateKey } from './logic/identity';
import { claimsPresence, isLeftContent } from './logic/presence';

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
  groupCallEventHandler?: unknown;
  getGroupCallForRoom?(roomId: string): GroupCallLike | null;
}

function groupCallUsers(client: MatrixClient, roomId: string): string[] {
  const c = client as unknown as GroupCallClient;
  if (!c.groupCallEventHandler) return [];
  try {
    const call = c.getGroupCallForRoom?.(roomId);
    const members = call?.participants;
    if (!(members instanceof Map)) return [];
    return [...members.keys()].map((m) => m.userId).filter((u): u is string => typeof u === 'string');
  } catch {
    return [];
  }
}

function callMemberEvents(room: Room): MatrixEvent[] {
  const read = (type: string): MatrixEvent[] => {
    const events: unknown = room.currentState.getStateEvents(type);
    return Array.isArray(events) ? (events as MatrixEvent[]) : [];
  };
  return [...read(CALL_MEMBER_TYPE), ...read(LEGACY_CALL_MEMBER_TYPE)];
}

function occupancyEntry(client: MatrixClient, room: Room, userId: string): CallParticipant | null {
  const member = room.getMember(userId);
  if (!member) return null;
  const mxc = member.getMxcAvatarUrl() ?? null;
  return {
    userId,
    displayName: member.name || userId,
    avatarUrl: mxcToThumbnailUrl(mxc, client.getHomeserverUrl()),
    mxcAvatarUrl: mxc,
    isSpeaking: false,
    isAudioMuted: false,
    isVideoMuted: true,
    feedId: null,
  };
}

export function refreshVoiceParticipants(client: MatrixClient, roomId: string, now = Date.now()): void {
  const room = client.getRoom(roomId);
  if (!room) return;
  // Debug lines are written only when the room's list changes: every room is
  // refreshed after every sync pass and every 15 s, and a line per member each
  // time would cost more than the pass itself.
  const notes: unknown[][] = [];
  const debug = (...line: unknown[]) => notes.push(line);
  const active = new Set<string>();
  const groupCall = new Set<string>();
  const stateOnly = new Set<string>();

  const fromGroupCall = groupCallUsers(client, roomId);
  if (fromGroupCall.length > 0) {
    debug('[voice] Room ', roomId, ': SDK GroupCall found ', fromGroupCall.length, ' participants');
    for (const u of fromGroupCall) {
      active.add(u);
      groupCall.add(u);
    }
  }

  const events = callMemberEvents(room);
  // Most rooms have no call at all and had none before: nothing to do.
  if (events.length === 0 && fromGroupCall.length === 0 && staleVoiceMarks.size === 0 && !useCallStore.getState().participantsByRoom.has(roomId))
    return;
  for (const e of events) {
    const key = e.getStateKey() ?? '';
    const userId = key ? parseCallMemberStateKey(key) : null;
    if (!userId || active.has(userId)) continue;
    // Only the user a key names may claim a presence under it.
    if (e.getSender() !== userId) continue;
    const content: unknown = e.getContent();
    if (isLeftContent(content)) continue;
    if (!claimsPresence(content, e.getTs(), now)) continue;
    active.add(userId);
    if (!groupCall.has(userId)) stateOnly.add(userId);
    debug('[voice] Room ', roomId, ': state event detected active user ', userId, ' (key=', key, ')');
  }
  if (events.length > 0 || fromGroupCall.length > 0) {
    debug('[voice] Room ', roomId, ': ', events.length, ' state events, ', active.size, ' active users');
  }

  const call = useCallStore.getState();
  const inConferenceHere = call.activeCallRoomId === roomId && call.connectionState === 'connected';
  const own = client.getUserId();
  const conferenceUsers = new Set<string>([...call.participants.values()].map((p) => p.userId));
  if (own) conferenceUsers.add(own);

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
    const entry = occupancyEntry(client, room, userId);
    if (entry) list.push(entry);
  }
  for (const mark of [...staleVoiceMarks.keys()]) {
    const [markRoom, markUser] = [mark.slice(0, mark.indexOf('|')), mark.slice(mark.indexOf('|') + 1)];
    if (markRoom === roomId && !active.has(markUser)) staleVoiceMarks.delete(mark);
  }
  const prev = call.participantsByRoom.get(roomId) ?? [];
  if (list.length === 0 && prev.length === 0) return;
  if (sameOccupancy(prev, list)) return;
  for (const line of notes) console.debug(...line);
  useCallStore.getState().setRoomParticipants(roomId, list);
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

function hasCallState(client: MatrixClient, room: Room): boolean {
  return callMemberEvents(room).length > 0 || groupCallUsers(client, room.roomId).length > 0;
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
    for (const room of client.getRooms()) if (hasCallState(client, room)) refreshVoiceParticipants(client, room.roomId);
  }, VOICE_POLL_MS);
}

export function stopVoicePolling(): void {
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = null;
  staleVoiceMarks.clear();
}
