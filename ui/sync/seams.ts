// Every call this subsystem makes into a neighbouring one goes through this
// file, so each neighbour is wired in one place. Entries marked "stand-in"
// keep sync working until their owner lands; re-point them to the real
// module (named on each line) when it does.

import type { MatrixClient } from 'matrix-js-sdk';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { getClient } from '@/session/matrix-client';
import { Slot } from '@/shell/slots/registry';

export { recordStorage } from '@/shell/stores/record-storage';

// --- session (ui/session) -----------------------------------------------------

// The one session client of the window.
export { getClient };

// --- shell (ui/shell: SettingsStore, persisted-record storage) -----------------

export interface NotificationSoundSettings {
  enableNotificationSounds: boolean;
  notificationVolume: number;
}
export function getNotificationSoundSettings(): NotificationSoundSettings {
  const { enableNotificationSounds, notificationVolume } = useSettingsStore.getState();
  return { enableNotificationSounds, notificationVolume };
}

// --- media (ui/media) ----------------------------------------------------------

// Stand-in for `mxcToThumbnailUrl` of ui/media: the authenticated thumbnail URL.
export function mxcToThumbnailUrl(mxc: string | null | undefined, homeserverUrl: string, width = 96, height = 96): string | null {
  if (!mxc || !mxc.startsWith('mxc://')) return null;
  const client = getClient();
  if (client) {
    const url = client.mxcUrlToHttp(mxc, width, height, 'crop', false, false, true);
    if (url) return url;
  }
  const [server, mediaId] = mxc.slice('mxc://'.length).split('/');
  if (!server || !mediaId) return null;
  const base = homeserverUrl.endsWith('/') ? homeserverUrl.slice(0, -1) : homeserverUrl;
  return `${base}/_matrix/client/v1/media/thumbnail/${server}/${mediaId}?width=${width}&height=${height}&method=crop`;
}

// Stand-in for `prefetchThumbnails` of ui/media: fetches and caches room avatars.
export async function prefetchThumbnails(_mxcUrls: string[]): Promise<void> {}

// --- calls (ui/calls, voice occupancy) -----------------------------------------

/** The voice-occupancy tracker of ui/calls, which plugs itself in with `provideVoiceTracking`. */
export interface VoiceTracking {
  refreshVoiceParticipants(client: MatrixClient, roomId: string): void;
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
export function initVoiceTracking(client: MatrixClient): void {
  voiceTracking.get()?.initVoiceTracking(client);
}
export function stopVoicePolling(): void {
  voiceTracking.get()?.stopVoicePolling();
}

// --- encryption (ui/encryption, device verification) ---------------------------

// Stand-ins for `subscribeVerificationRequests` and `checkOwnDeviceVerified` of ui/encryption.
export function subscribeVerificationRequests(_client: MatrixClient): () => void {
  return () => {};
}
export async function checkOwnDeviceVerified(_client: MatrixClient): Promise<boolean> {
  return false;
}
