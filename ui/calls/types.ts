// Shapes shared by the call store, the conferencing engine, the occupancy
// tracker and the call views.

// The connection state and a call's participant are declared where the
// navigation views read them (ui/navigation), which this area fills.
export type { ConnectionState, CallParticipant } from '@/navigation';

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
