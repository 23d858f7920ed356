// A room summary as the room model builds it for a plain joined text channel,
// with the fields a test cares about given in `extra`.
import type { RoomSummary } from '../types';

export const roomSummary = (roomId: string, extra: Partial<RoomSummary> = {}): RoomSummary => ({
  roomId,
  name: roomId,
  avatarUrl: null,
  mxcAvatarUrl: null,
  topic: null,
  unreadCount: 0,
  isSpace: false,
  parentSpaceId: null,
  lastMessageTs: 0,
  lastMessageKind: 'none',
  lastMessageBody: '',
  channelType: 'text',
  membership: 'join',
  isDm: false,
  inviteSender: null,
  minPowerLevelToView: 0,
  myPowerLevel: 0,
  ...extra,
});
