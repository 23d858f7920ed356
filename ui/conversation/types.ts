// The shapes the conversation view shows and other areas read: messages as
// the interface sees them, room members and presences.

/** The message a reply points at, as its quote shows it. */
export interface ReplyPreview {
  senderId: string;
  senderName: string;
  body: string;
}

/** One reaction key on a message with the people who chose it. */
export interface ReactionSummary {
  key: string;
  count: number;
  userIds: string[];
}

/** One message of a room's list, mapped from a timeline event. */
export interface ChatMessage {
  eventId: string;
  roomId: string;
  senderId: string;
  senderName: string;
  senderAvatar: string | null;
  senderMxcAvatar: string | null;
  body: string;
  formattedBody: string | null;
  timestamp: number;
  type: string;
  isEncrypted: boolean;
  isDecryptionFailure: boolean;
  isEdited: boolean;
  isRedacted: boolean;
  replyToEvent: ReplyPreview | null;
  reactions: ReactionSummary[];
  url: string | null;
  geoUri: string | null;
  info: Record<string, unknown> | null;
  file: Record<string, unknown> | null;
  threadRootId: string | null;
  threadReplyCount: number;
  threadLastReplyTs: number | null;
  /** Present only when the event's own content has a non-empty body. */
  contentHash?: string;
}

/** One joined member of a room. */
export interface RoomMember {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  membership: string;
  powerLevel: number;
}

export type Presence = 'online' | 'unavailable' | 'offline';

export interface PresenceInfo {
  userId: string;
  presence: Presence;
  lastActiveAgo: number | null;
  statusMsg: string | null;
}
