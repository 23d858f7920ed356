// The slot the calls area fills (the voice channel pane), and every call this
// area makes into an earlier one, wired in one place (and replaced there by
// the area's tests).

import { createElement, type ComponentType } from 'react';
import { Slot } from '@/shell/slots/registry';
import { LazyMapTile } from '@/composer';

export { getClient } from '@/session';

// --- media (ui/media) ----------------------------------------------------------

// The media loader: thumbnail addresses, attachments, decryption, saving, the lightbox.
export { mxcToThumbnailUrl, fetchMediaBlob, exceedsDisplayCap } from '@/media';
export { useMxcMedia, useMxcThumbnail } from '@/media';
export { useNearViewport } from '@/media';
export { saveBlob, openExternal } from '@/media';
export { attachmentSaveName } from '@/media';
export { parseContentUri } from '@/media';
export { ImageLightbox } from '@/media';

// The PDF viewer of a file attachment; its code and renderer load when it first opens.
export { LazyPdfLightbox as PdfLightbox } from '@/media';

// The map of a location message: nine tiles around it from the tile server,
// its code loaded on first use (ui/composer).
export function MapTile({ lat, lon }: { lat: number; lon: number }) {
  return createElement(LazyMapTile, { center: { lat, lng: lon }, height: '100%' });
}

// --- calls (ui/calls: the voice channel pane) ----------------------------------

/** What ui/calls offers this view; it plugs itself in with `provideCallLink`. */
export interface CallLink {
  /** The pane of a voice channel. */
  VoiceChannelView: ComponentType<{ roomId: string }>;
}

const callLink = new Slot<CallLink>('calls');

/** Plugs the calls area in; call before the first render. A second call throws. */
export function provideCallLink(next: CallLink): void {
  callLink.provide(next);
}

/** The voice channel pane, or null while the calls area is not in the page. */
export function voiceChannelView(): ComponentType<{ roomId: string }> | null {
  return callLink.get()?.VoiceChannelView ?? null;
}

// --- navigation (ui/navigation) ------------------------------------------------

// The profile card that a sender's name or picture opens (ui/navigation).
export { openProfileCard } from '@/navigation';

// --- composer (ui/composer) --------------------------------------------------------

// The thread panel's input: the composer in thread mode (its offline queue,
// its outbox's rule for local echoes, its error bar and Retry).
export { MessageComposer } from '@/composer';

// The full emoji picker behind the quick bar's "More emojis".
export { EmojiPicker, type EmojiPickerProps } from '@/composer';

// The position of a geo URI, read as the composer writes it.
export { parseGeoUri } from '@/composer';
