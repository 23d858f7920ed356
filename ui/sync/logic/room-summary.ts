// One RoomSummary from a library room, read in one pass over its current state.

import { NotificationCountType, type MatrixClient, type Room } from 'matrix-js-sdk';
import type { RoomSummary, SummaryMembership } from '../types';
import { mxcToThumbnailUrl } from '../seams';
import { isObject, readMinPowerLevelToView, readPowerLevel } from './state-content';

export const ACCESS_EVENT_TYPE = 'org.vexlorin.room.access';

function stateContent(room: Room, type: string): unknown {
  return room.currentState.getStateEvents(type, '')?.getContent();
}

/** "invite" and "leave" as they are, a ban as "leave", anything else (or no own member) as "join". */
export function summaryMembership(membership: string | undefined): SummaryMembership {
  if (membership === 'invite' || membership === 'leave') return membership;
  if (membership === 'ban') return 'leave';
  return 'join';
}

/** Builds the summary; throws when the library does (the caller skips the room). */
export function buildRoomSummary(room: Room, client: MatrixClient): RoomSummary {
  const userId = client.getUserId() ?? '';
  const own = room.getMember(userId);
  const membership = summaryMembership(own?.membership);
  const isSpace = room.isSpaceRoom();
  const dmInviter = room.getDMInviter() ?? null;

  let isDm = dmInviter !== null;
  if (!isDm && !isSpace && room.getJoinedMemberCount() + room.getInvitedMemberCount() <= 2) {
    const create = stateContent(room, 'm.room.create');
    isDm = !(isObject(create) && create.type !== undefined);
  }

  const avatar: unknown = room.getMxcAvatarUrl();
  const mxcAvatarUrl = typeof avatar === 'string' && avatar.length > 0 ? avatar : null;
  const topicContent = stateContent(room, 'm.room.topic');
  const topic = isObject(topicContent) && typeof topicContent.topic === 'string' ? topicContent.topic : null;
  const events = room.getLiveTimeline().getEvents();
  const last = events[events.length - 1];

  return {
    roomId: room.roomId,
    name: room.name,
    avatarUrl: mxcToThumbnailUrl(mxcAvatarUrl, client.getHomeserverUrl(), 96, 96),
    mxcAvatarUrl,
    topic,
    unreadCount: room.getUnreadNotificationCount(NotificationCountType.Total) || 0,
    isSpace,
    parentSpaceId: null,
    lastMessageTs: last ? last.getTs() : 0,
    channelType: room.isElementVideoRoom() || room.isCallRoom() ? 'voice' : 'text',
    membership,
    isDm,
    inviteSender: membership === 'invite' ? (dmInviter ?? own?.events.member?.getSender() ?? null) : null,
    minPowerLevelToView: readMinPowerLevelToView(stateContent(room, ACCESS_EVENT_TYPE)),
    myPowerLevel: readPowerLevel(stateContent(room, 'm.room.power_levels'), userId),
  };
}

/** Whether two summaries hold the same values (lets a pass keep unchanged objects). */
export function sameSummary(a: RoomSummary, b: RoomSummary): boolean {
  for (const key of Object.keys(a) as (keyof RoomSummary)[]) if (a[key] !== b[key]) return false;
  return true;
}
