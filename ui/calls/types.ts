// Shapes shared by the call store, the conferencing engine, the occupancy
// tracker and the call views.

export type ConnectionState = 'disconnected' | 'connecting' | 'connected';

/** One person in a call, or in a voice channel's occupancy (`feedId` null). */
export interface CallParticipant {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  isSpeaking: boolean;
  isAudioMuted: boolean;
  isVideoMuted: boolean;
  /** "lk:" + conferencing identity for a call participant; null for occupancy. */
  feedId: string | null;
}

/** One screen share of the running call. */
export interface ScreenshareFeed {
  /** "screenshare:lk:" + the sharer's conferencing identity. */
  feedId: string;
  userId: string;
  displayName: string;
}

export interface ScreenshareAudioPref {
  muted: boolean;
  /** 0 to 100. */
  volume: number;
}

/** Where a room's calls meet: the LiveKit token service and the conference alias. */
export interface LiveKitFocus {
  livekitServiceUrl: string;
  livekitAlias: string;
}

export const CALL_MEMBER_TYPE = 'org.matrix.msc3401.call.member';
export const LEGACY_CALL_MEMBER_TYPE = 'm.call.member';
export const GROUP_CALL_TYPE = 'org.matrix.msc3401.call';
