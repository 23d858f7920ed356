// The slots that later areas fill for the room model: the media loader, the
// voice occupancy tracker and device verification, each with what a page
// without that area gets.

import type { MatrixClient } from 'matrix-js-sdk';
import { Slot } from '@/shell/slots/registry';

// --- media (ui/media) ----------------------------------------------------------

// The media loader comes later in the build order: it plugs its media
// addresses, its avatar prefetch and its choice of endpoints in here
// (`provideMediaLink`). A page without it (a test page) builds no address:
// its views show initials.
export interface MediaLink {
  mxcToThumbnailUrl(mxc: string | null | undefined, homeserverUrl: string, width?: number, height?: number): string | null;
  /** Fetches the thumbnails not yet cached; null when all of them are (nothing to wait for). */
  prefetchThumbnails(mxcUrls: string[]): Promise<void> | null;
  /** Settles once the server's media endpoints are known (the addresses depend on them); null when they are. */
  mediaModeReady(): Promise<void> | null;
}

const mediaLink = new Slot<MediaLink>('media');

export function provideMediaLink(link: MediaLink): void {
  mediaLink.provide(link);
}

export function mxcToThumbnailUrl(mxc: string | null | undefined, homeserverUrl: string, width = 96, height = 96): string | null {
  return mediaLink.get()?.mxcToThumbnailUrl(mxc, homeserverUrl, width, height) ?? null;
}

export function prefetchThumbnails(mxcUrls: string[]): Promise<void> | null {
  return mediaLink.get()?.prefetchThumbnails(mxcUrls) ?? null;
}

export function mediaModeReady(): Promise<void> | null {
  return mediaLink.get()?.mediaModeReady() ?? null;
}

// --- calls (ui/calls, voice occupancy) -----------------------------------------

/** The voice-occupancy tracker of ui/calls, which plugs itself in with `provideVoiceTracking`. */
export interface VoiceTracking {
  refreshVoiceParticipants(client: MatrixClient, roomId: string): void;
  /** The occupancy step of a sync pass: `rebuilt` holds the rooms the pass rebuilt, null when it rebuilt every room. */
  refreshVoiceOccupancy(client: MatrixClient, rebuilt: Iterable<string> | null): void;
  initVoiceTracking(client: MatrixClient): void;
  stopVoicePolling(): void;
}

const voiceTracking = new Slot<VoiceTracking>('voice tracking');

/** Plugs the occupancy tracker in; call before start-up. A second call throws. */
export function provideVoiceTracking(next: VoiceTracking): void {
  voiceTracking.provide(next);
}

// Without a tracker (a page that leaves calls out) nobody is counted in any voice channel.
export function refreshVoiceParticipants(client: MatrixClient, roomId: string): void {
  voiceTracking.get()?.refreshVoiceParticipants(client, roomId);
}
export function refreshVoiceOccupancy(client: MatrixClient, rebuilt: Iterable<string> | null): void {
  voiceTracking.get()?.refreshVoiceOccupancy(client, rebuilt);
}
export function initVoiceTracking(client: MatrixClient): void {
  voiceTracking.get()?.initVoiceTracking(client);
}
export function stopVoicePolling(): void {
  voiceTracking.get()?.stopVoicePolling();
}

// --- encryption (ui/encryption, device verification) ---------------------------

// What the encryption area plugs in (`provideVerificationLink`); until it
// does, no request is collected and the device counts as not verified.
export interface VerificationLink {
  subscribeVerificationRequests(client: MatrixClient): () => void;
  checkOwnDeviceVerified(client: MatrixClient): Promise<boolean>;
}

const verificationLink = new Slot<VerificationLink>('verification');

/** Plugs the encryption area's verification functions in; call before the first sign-in. A second call throws. */
export function provideVerificationLink(link: VerificationLink): void {
  verificationLink.provide(link);
}

export function subscribeVerificationRequests(client: MatrixClient): () => void {
  return verificationLink.get()?.subscribeVerificationRequests(client) ?? (() => {});
}
export function checkOwnDeviceVerified(client: MatrixClient): Promise<boolean> {
  return verificationLink.get()?.checkOwnDeviceVerified(client) ?? Promise.resolve(false);
}
