// Every call this area makes into an area that is not built yet goes through
// this file, so each neighbour is wired in one place. Entries marked
// "stand-in" keep the conversation view working until their owner lands;
// re-point them to the real module (named on each line) when it does.

import type { ComponentType } from 'react';

export { getClient } from '@/sync/seams';

// --- media (ui/media) ----------------------------------------------------------

// Stand-in for `mxcToThumbnailUrl` of ui/media: the authenticated 96×96 thumbnail URL.
export { mxcToThumbnailUrl } from '@/sync/seams';

// --- calls (ui/calls: CallStore, voice occupancy) ------------------------------

export interface CallParticipant {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  isSpeaking: boolean;
  isAudioMuted: boolean;
  isVideoMuted: boolean;
  feedId: string | null;
}

export type ConnectionState = 'disconnected' | 'connecting' | 'connected';

export interface ActiveCall {
  activeCallRoomId: string | null;
  connectionState: ConnectionState;
  /** Participants of the running call, local first. */
  participants: readonly CallParticipant[];
}

const NO_CALL: ActiveCall = { activeCallRoomId: null, connectionState: 'disconnected', participants: [] };
const NOBODY: readonly CallParticipant[] = [];

// Stand-in for CallStore's `activeCallRoomId`, `connectionState` and `participants`: no call runs.
export function useActiveCall(): ActiveCall {
  return NO_CALL;
}

// Stand-in for CallStore's `participantsByRoom`: nobody is in any voice channel.
export function useVoiceOccupancy(_roomId: string): readonly CallParticipant[] {
  return NOBODY;
}

// --- navigation (ui/navigation: ChannelOrderStore) -----------------------------

export type ChannelOrderType = 'text' | 'voice';
const NO_ORDER: readonly string[] = [];

// Stand-in for ChannelOrderStore's stored order of a space's built-in sections: none stored.
export function useStoredChannelOrder(_spaceId: string | null, _type: ChannelOrderType): readonly string[] {
  return NO_ORDER;
}

// Stand-in for `VoiceChannelView` of ui/calls: none yet, the pane stays empty.
export const VoiceChannelView: ComponentType<{ roomId: string }> | null = null;
