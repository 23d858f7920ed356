// The shapes the rest of the interface reads from the sync and room model.

export type ChannelType = 'text' | 'voice';
export type SummaryMembership = 'join' | 'invite' | 'leave';
export type SyncState = 'STOPPED' | 'PREPARED' | 'ERROR';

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
  channelType: ChannelType;
  membership: SummaryMembership;
  isDm: boolean;
  inviteSender: string | null;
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
