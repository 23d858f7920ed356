// Every call this area makes into an area that is not built yet goes through
// this file, so each neighbour is wired in one place. Entries marked
// "stand-in" keep the conversation view working until their owner lands;
// re-point them to the real module (named on each line) when it does.

import type { ComponentType } from 'react';
import { Slot } from '@/shell/slots/registry';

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

/** What ui/calls offers this view; it plugs itself in with `provideCallLink`. */
export interface CallLink {
  /** CallStore's `activeCallRoomId`, `connectionState` and `participants`. */
  useActiveCall(): ActiveCall;
  /** CallStore's `participantsByRoom` entry of a room. */
  useVoiceOccupancy(roomId: string): readonly CallParticipant[];
  /** The pane of a voice channel. */
  VoiceChannelView: ComponentType<{ roomId: string }>;
}

const callLink = new Slot<CallLink>('calls');

/** Plugs the calls area in; call before the first render. A second call throws. */
export function provideCallLink(next: CallLink): void {
  callLink.provide(next);
}

// Without the calls area (a page that leaves it out) no call runs and nobody is in any voice channel.
export function useActiveCall(): ActiveCall {
  const link = callLink.get();
  return link ? link.useActiveCall() : NO_CALL;
}

export function useVoiceOccupancy(roomId: string): readonly CallParticipant[] {
  const link = callLink.get();
  return link ? link.useVoiceOccupancy(roomId) : NOBODY;
}

/** The voice channel pane, or null while the calls area is not in the page. */
export function voiceChannelView(): ComponentType<{ roomId: string }> | null {
  return callLink.get()?.VoiceChannelView ?? null;
}

// --- navigation (ui/navigation: ChannelOrderStore) -----------------------------

export type ChannelOrderType = 'text' | 'voice';
const NO_ORDER: readonly string[] = [];

// Stand-in for ChannelOrderStore's stored order of a space's built-in sections: none stored.
export function useStoredChannelOrder(_spaceId: string | null, _type: ChannelOrderType): readonly string[] {
  return NO_ORDER;
}
