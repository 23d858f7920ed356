// The shapes the conversation view shows and other areas read: messages as
// the interface sees them, room members and presences.

/**
 * The message a reply points at, as its quote shows it: "loaded", "deleted"
 * (redacted: sender only), or "missing" (not in this room's loaded events:
 * never loaded, or of another room; nothing else is known about it).
 */
export interface ReplyPreview {
  senderId: string;
  senderName: string;
  body: string;
  status: 'loaded' | 'deleted' | 'missing';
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
  /** Present (true) only while the row is an own message on its way to the server. */
  isPending?: true;
}

/** A row of the pinned list and of both message searches. */
export interface SearchResultRow {
  eventId: string;
  senderId: string;
  senderName: string;
  senderAvatar: string | null;
  senderMxcAvatar: string | null;
  body: string;
  timestamp: number;
  /** Cross-room search only. */
  roomId?: string;
  roomName?: string;
}
