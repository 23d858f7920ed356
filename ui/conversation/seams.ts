// Every call this area makes into an area that is not built yet goes through
// this file, so each neighbour is wired in one place. Entries marked
// "stand-in" keep the conversation view working until their owner lands;
// re-point them to the real module (named on each line) when it does.

import { createElement, type ComponentType } from 'react';
import { Slot } from '@/shell/slots/registry';
import { LazyMapTile } from '@/composer';

export { getClient } from '@/sync/seams';

// --- media (ui/media) ----------------------------------------------------------

// The media loader: thumbnail addresses, attachments, decryption, saving, the lightbox.
export { mxcToThumbnailUrl, fetchMediaBlob, exceedsDisplayCap } from '@/media/media-loader';
export { useMxcMedia, useMxcThumbnail } from '@/media/media-hooks';
export { useNearViewport } from '@/media/near-viewport';
export { saveBlob, openExternal } from '@/media/save-file';
export { attachmentSaveName } from '@/media/logic/save-name';
export { parseContentUri } from '@/media/logic/content-uri';
export { ImageLightbox } from '@/media/views/image-lightbox';

// The PDF viewer of a file attachment; its code and renderer load when it first opens.
export { LazyPdfLightbox as PdfLightbox } from '@/media/views/lazy-pdf-lightbox';

// The map of a location message: nine tiles around it from the tile server,
// its code loaded on first use (ui/composer).
export function MapTile({ lat, lon }: { lat: number; lon: number }) {
  return createElement(LazyMapTile, { center: { lat, lng: lon }, height: '100%' });
}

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

export type { ChannelOrderType } from '@/navigation/logic/channel-order';
export { useStoredChannelOrder } from '@/navigation/channel-order-store';
export { useChannelDragAndDrop, type ChannelDragController } from '@/navigation/views/use-channel-drag';

// The profile card that a sender's name or picture opens (ui/navigation).
export { openProfileCard } from '@/navigation/profile-card-store';
// Accepting an invitation, which records a direct one in "m.direct" (ui/navigation).
export { acceptInvite } from '@/navigation/direct-message';

// --- composer (ui/composer) --------------------------------------------------------

// The thread panel's input: the composer in thread mode (its offline queue,
// its outbox's rule for local echoes, its error bar and Retry).
export { MessageComposer } from '@/composer';

// The full emoji picker behind the quick bar's "More emojis".
export { EmojiPicker, type EmojiPickerProps } from '@/composer';

// The position of a geo URI, read as the composer writes it.
export { parseGeoUri } from '@/composer';
