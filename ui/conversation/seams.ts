// Every call this area makes into an area that is not built yet goes through
// this file, so each neighbour is wired in one place. Entries marked
// "stand-in" keep the conversation view working until their owner lands;
// re-point them to the real module (named on each line) when it does.

import { createElement, type ComponentType } from 'react';

export { getClient } from '@/sync/seams';

// --- media (ui/media) ----------------------------------------------------------

// The media loader: thumbnail addresses, attachments, decryption, saving, the lightbox.
export { mxcToThumbnailUrl, fetchMediaBlob, exceedsDisplayCap } from '@/media/media-loader';
export { useMxcMedia, useMxcThumbnail } from '@/media/media-hooks';
export { saveBlob, openExternal } from '@/media/save-file';
export { attachmentSaveName } from '@/media/logic/save-name';
export { parseContentUri } from '@/media/logic/content-uri';
export { ImageLightbox } from '@/media/views/image-lightbox';

// Stand-in for `PdfLightbox` of ui/media (the PDF viewer): none yet, so no preview button shows.
export const PdfLightbox: ComponentType<{
  mxcUrl: string;
  file: Record<string, unknown> | null;
  mimetype: string | null;
  alt: string;
  onClose(): void;
}> | null = null;

// Stand-in for `MapTile` of ui/media (map tiles): a placeholder in the map's place.
export function MapTile(_props: { lat: number; lon: number }) {
  return createElement(
    'div',
    { className: 'flex h-full w-full items-center justify-center bg-bg-tertiary text-xs text-text-muted' },
    'Loading map...',
  );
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

// Stand-in for CallStore's `activeCallRoomId`, `connectionState` and `participants`: no call runs.
export function useActiveCall(): ActiveCall {
  return NO_CALL;
}

// Stand-in for CallStore's `participantsByRoom`: nobody is in any voice channel.
export function useVoiceOccupancy(_roomId: string): readonly CallParticipant[] {
  return NOBODY;
}

// --- navigation (ui/navigation: ChannelOrderStore) -----------------------------

export type { ChannelOrderType } from '@/navigation/logic/channel-order';
export { useStoredChannelOrder } from '@/navigation/channel-order-store';
export { useChannelDragAndDrop, type ChannelDragController } from '@/navigation/views/use-channel-drag';

// Stand-in for `VoiceChannelView` of ui/calls: none yet, the pane stays empty.
export const VoiceChannelView: ComponentType<{ roomId: string }> | null = null;

// The profile card that a sender's name or picture opens (ui/navigation).
export { openProfileCard } from '@/navigation/profile-card-store';

// --- composer (ui/composer) --------------------------------------------------------

// Stand-in for the composer's thread input (a plain text input).
export { ThreadInput, type ThreadInputProps } from './views/seam-stand-ins';

// The full emoji picker behind the quick bar's "More emojis".
export { EmojiPicker, type EmojiPickerProps } from '@/composer';
