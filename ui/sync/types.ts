// The shapes the rest of the interface reads from the sync and room model.
//
// Words, one per layer:
//   - Matrix layer (the client library, the sync wiring, the stores and their
//     ids): a "room" is any Matrix room; a "space" is a room whose type is
//     m.space; a space "child" is a room it links with m.space.child, and the
//     space is that child's "parent". Code here says room, space, child and
//     parent, and keys everything by room id (`roomId`, `spaceId`).
//   - Interface layer (views, texts, panel and component names): a "channel"
//     is a room shown in a space's channel list, text or voice
//     (`ChannelType`); a "server" is a space as the interface shows it (the
//     rail `ServerSidebar`, the mobile "servers" screen); a "direct message"
//     is a room marked `isDm`.
// A name fixed by the interface keeps its word where it crosses over:
// `ChannelPrefsStore` holds preferences by room id, `channelType` is the kind
// of a room's channel.

import type { Presence } from '@/shell/primitives/avatar';

export type ChannelType = 'text' | 'voice';
export type SummaryMembership = 'join' | 'invite' | 'leave';
export type SyncState = 'STOPPED' | 'PREPARED' | 'ERROR';
/** No message, a message with text (possibly empty), one that could not be decrypted, one deleted. */
export type LastMessageKind = 'none' | 'text' | 'undecryptable' | 'deleted';

/** One room as the interface sees it; built only by the sync wiring. */
export interface RoomSummary {
  roomId: string;
  name: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  topic: string | null;
  unreadCount: number;
  isSpace: boolean;
  parentSpaceId: string | null;
  lastMessageTs: number;
  /** The last message of the room as a direct message's row previews it. */
  lastMessageKind: LastMessageKind;
  /** Its text (bounded) when the kind is "text", else empty. */
  lastMessageBody: string;
  channelType: ChannelType;
  membership: SummaryMembership;
  isDm: boolean;
  inviteSender: string | null;
  /** The inviter's display name where the room's state gives one, else null. */
  inviteSenderName: string | null;
  minPowerLevelToView: number;
  myPowerLevel: number;
}

/** A custom section of a space. */
export interface Category {
  id: string;
  name: string;
  channelIds: string[];
}

/** Built-in section ids used in a space's section order. */
export const TEXT_SECTION = '__text';
export const VOICE_SECTION = '__voice';

export interface ChannelPrefs {
  isFavorite: boolean;
  isMuted: boolean;
  notificationLevel: string;
}

export interface CustomEmoji {
  shortcode: string;
  url: string;
  body?: string;
  usage?: string[];
}

export interface EmojiPack {
  emojis: CustomEmoji[];
  displayName?: string;
  avatarUrl?: string;
}

export interface BridgeInfo {
  bridgeBotUserId: string;
  protocol: string;
  isConnected: boolean;
  lastActivityTs: number;
  networkId?: string;
  networkName?: string;
  channelName?: string;
  channelTopic?: string;
  remoteUserId?: string;
  remoteUserDisplayName?: string;
}

export type BridgeStatus = 'connected' | 'unknown';

/** One joined member of a room. */
export interface RoomMember {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  membership: string;
  powerLevel: number;
}

// The presence that the shell's avatar shows.
export type { Presence };

export interface PresenceInfo {
  userId: string;
  presence: Presence;
  lastActiveAgo: number | null;
  statusMsg: string | null;
}
