// One RoomSummary from a library room, read in one pass over its current state.

import { EventType, NotificationCountType, type MatrixClient, type MatrixEvent, type Room, type RoomMember } from 'matrix-js-sdk';
import type { LastMessageKind, RoomSummary, SummaryMembership } from '../types';
import { mxcToThumbnailUrl } from '../seams';
import { isObject, readDirectRoomIds, readMinPowerLevelToView, readPowerLevel, spaceChildVia } from './state-content';
import { cutText } from '@/shell/primitives/logic/text-cut';
import { drawsNothing, personName, visibleName } from '@/shell/primitives/logic/person-name';

export const ACCESS_EVENT_TYPE = 'org.vexlorin.room.access';
export const DIRECT_EVENT_TYPE = EventType.Direct;
const SPACE_CHILD = 'm.space.child';
const SPACE_PARENT = 'm.space.parent';

/** What deciding `isDm` needs beyond the room itself; read once per pass. */
export interface DmContext {
  /** Rooms the user's `m.direct` account data lists. */
  direct: ReadonlySet<string>;
  /** Spaces the user has joined; looked up on first use only (few rooms need them). */
  joinedSpaces(): readonly Room[];
  /** The joined spaces if they have been looked up, else null (for reuse while they cannot change). */
  knownSpaces(): readonly Room[] | null;
}

const directByEvent = new WeakMap<MatrixEvent, ReadonlySet<string>>();
const NO_ROOMS: ReadonlySet<string> = new Set();

/** `spaces`: the joined spaces as last looked up, when nothing can have changed them since. */
export function dmContext(client: MatrixClient, spaces: readonly Room[] | null = null): DmContext {
  const event = client.getAccountData(DIRECT_EVENT_TYPE);
  let direct = NO_ROOMS;
  if (event) {
    direct = directByEvent.get(event) ?? readDirectRoomIds(event.getContent());
    directByEvent.set(event, direct);
  }
  let known = spaces;
  // A room that cannot be read is no joined space here (its own summary is skipped).
  const joinedSpaces = () =>
    (known ??= client.getRooms().filter((r) => {
      try {
        return r.isSpaceRoom() && r.getMyMembership() === 'join';
      } catch {
        return false;
      }
    }));
  return { direct, joinedSpaces, knownSpaces: () => known };
}

/** Whether a joined space links the room as a child, or the room names a joined space as its canonical parent. */
function isInJoinedSpace(room: Room, ctx: DmContext): boolean {
  const joined = ctx.joinedSpaces();
  for (const space of joined) {
    const link = space.currentState.getStateEvents(SPACE_CHILD, room.roomId);
    if (link && spaceChildVia(link.getContent())) return true;
  }
  for (const parent of room.currentState.getStateEvents(SPACE_PARENT)) {
    const content: unknown = parent.getContent();
    if (!isObject(content) || content.canonical !== true || !spaceChildVia(content)) continue;
    const spaceId = parent.getStateKey();
    if (joined.some((s) => s.roomId === spaceId)) return true;
  }
  return false;
}

/**
 * A room is a direct message when the user's `m.direct` lists it, or when
 * the user was invited to it as a direct message (`is_direct` on the invite,
 * kept on the join that followed). Otherwise a joined room of exactly two
 * people (joined or invited: the user and one other) counts as one, unless
 * it has a name of its own (a named room is a channel, however few people
 * are in it), is a space, has a create type, or belongs to a joined space
 * (its channels are channels too). A room the user is alone in has no
 * partner to be named after, and an invite without `is_direct` is never one.
 */
export function readIsDm(room: Room, own: RoomMember | null, ctx: DmContext): boolean {
  if (room.isSpaceRoom()) return false;
  if (ctx.direct.has(room.roomId)) return true;
  if (own?.getDMInviter()) return true;
  if (own?.membership === 'invite') return false;
  if (room.getJoinedMemberCount() + room.getInvitedMemberCount() !== 2) return false;
  if (hasOwnName(room)) return false;
  const create = stateContent(room, 'm.room.create');
  if (isObject(create) && create.type !== undefined) return false;
  return !isInJoinedSpace(room, ctx);
}

/** Whether the room's state gives it a name (not one made up from its members). */
function hasOwnName(room: Room): boolean {
  const content = stateContent(room, 'm.room.name');
  return isObject(content) && typeof content.name === 'string' && !drawsNothing(content.name);
}

function stateContent(room: Room, type: string): unknown {
  return room.currentState.getStateEvents(type, '')?.getContent();
}

/** "invite" and "leave" as they are, a ban as "leave", anything else (or no own member) as "join". */
export function summaryMembership(membership: string | undefined): SummaryMembership {
  if (membership === 'invite' || membership === 'leave') return membership;
  if (membership === 'ban') return 'leave';
  return 'join';
}

// Room events walked back from the end to find the last message, and the
// longest preview text kept.
const PREVIEW_LOOKBACK = 50;
const PREVIEW_MAX = 300;

/** Whether the event is a message row: a message, or an encrypted event that is not an edit or a reaction. */
function isMessageRow(event: MatrixEvent): boolean {
  const type = event.getType();
  if (type !== 'm.room.message' && type !== 'm.room.encrypted') return false;
  const relType = relTypeOf(event.getOriginalContent()) ?? relTypeOf(event.getWireContent());
  return relType !== 'm.replace' && !(type === 'm.room.encrypted' && relType === 'm.annotation');
}

function relTypeOf(content: unknown): unknown {
  const relation = isObject(content) ? content['m.relates_to'] : undefined;
  return isObject(relation) ? relation.rel_type : undefined;
}

function decryptionFailed(event: MatrixEvent): boolean {
  if (event.isDecryptionFailure()) return true;
  const error: unknown = (event as unknown as { error?: unknown }).error;
  const name = isObject(error) ? error.name : undefined;
  return name === 'DecryptionError' || name === 'CryptoError';
}

/**
 * The last message of the live timeline as a preview: a message whose
 * decryption failed never shows the library's text; a deleted plain message
 * shows nothing, a deleted message of another kind says so.
 */
export function lastMessagePreview(events: readonly MatrixEvent[]): { kind: LastMessageKind; body: string } {
  for (let i = events.length - 1; i >= Math.max(0, events.length - PREVIEW_LOOKBACK); i--) {
    const event = events[i];
    if (!isMessageRow(event)) continue;
    if (decryptionFailed(event)) return { kind: 'undecryptable', body: '' };
    const redacted = event.isRedacted();
    const content: unknown = redacted ? {} : event.getContent();
    const msgtype = isObject(content) && typeof content.msgtype === 'string' ? content.msgtype : null;
    const body = !redacted && isObject(content) && typeof content.body === 'string' ? cutText(content.body, PREVIEW_MAX) : '';
    if ((msgtype ?? event.getType()) !== 'm.room.message' && redacted) return { kind: 'deleted', body: '' };
    return { kind: 'text', body };
  }
  return { kind: 'none', body: '' };
}

/**
 * The inviter's name as the invite's room state gives it (their member
 * event), named as the member list names members: the library's member name,
 * which adds the id to a name that could pass for someone else's. Null when
 * it knows no name but the id.
 */
function inviterName(room: Room, userId: string): string | null {
  const name = personName(userId, room.getMember(userId)?.name.trim());
  return name !== userId ? name : null;
}

/** The room's name, cut as names are drawn; one that draws nothing counts as none, and the name made from the members (else the id) stands for it. */
function shownRoomName(room: Room, userId: string): string {
  return visibleName(room.name) ?? visibleName(room.getDefaultRoomName(userId)) ?? room.roomId;
}

/** Builds the summary; throws when the library does (the caller skips the room). */
export function buildRoomSummary(room: Room, client: MatrixClient, ctx: DmContext = dmContext(client)): RoomSummary {
  const userId = client.getUserId() ?? '';
  const own = room.getMember(userId);
  const membership = summaryMembership(own?.membership);
  const isSpace = room.isSpaceRoom();
  const dmInviter = room.getDMInviter() ?? null;
  const isDm = readIsDm(room, own, ctx);

  const avatar: unknown = room.getMxcAvatarUrl();
  const mxcAvatarUrl = typeof avatar === 'string' && avatar.length > 0 ? avatar : null;
  const topicContent = stateContent(room, 'm.room.topic');
  const topic = isObject(topicContent) && typeof topicContent.topic === 'string' ? topicContent.topic : null;
  const inviteSender = membership === 'invite' ? (dmInviter ?? own?.events.member?.getSender() ?? null) : null;
  const events = room.getLiveTimeline().getEvents();
  const last = events[events.length - 1];
  const preview = lastMessagePreview(events);

  return {
    roomId: room.roomId,
    // Cut here, where the name enters the interface: every list, header and tooltip draws it.
    name: shownRoomName(room, userId),
    avatarUrl: mxcToThumbnailUrl(mxcAvatarUrl, client.getHomeserverUrl(), 96, 96),
    mxcAvatarUrl,
    topic,
    unreadCount: room.getUnreadNotificationCount(NotificationCountType.Total) || 0,
    isSpace,
    parentSpaceId: null,
    lastMessageTs: last ? last.getTs() : 0,
    lastMessageKind: preview.kind,
    lastMessageBody: preview.body,
    channelType: room.isElementVideoRoom() || room.isCallRoom() ? 'voice' : 'text',
    membership,
    isDm,
    inviteSender,
    inviteSenderName: inviteSender ? inviterName(room, inviteSender) : null,
    minPowerLevelToView: readMinPowerLevelToView(stateContent(room, ACCESS_EVENT_TYPE)),
    myPowerLevel: readPowerLevel(stateContent(room, 'm.room.power_levels'), userId),
  };
}

/** Whether two summaries hold the same values (lets a pass keep unchanged objects). */
export function sameSummary(a: RoomSummary, b: RoomSummary): boolean {
  for (const key of Object.keys(a) as (keyof RoomSummary)[]) if (a[key] !== b[key]) return false;
  return true;
}
