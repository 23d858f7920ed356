// Every call this subsystem makes into a neighbouring one goes through this
// file, so each neighbour is wired in one place. Entries marked "stand-in"
// keep sync working until their owner lands; re-point them to the real
// module (named on each line) when it does.

import type { MatrixClient } from 'matrix-js-sdk';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { getClient } from '@/session/matrix-client';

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

// Stand-ins for `refreshVoiceParticipants`, `initVoiceTracking` and `stopVoicePolling` of ui/calls.
export function refreshVoiceParticipants(_client: MatrixClient, _roomId: string): void {}
export function initVoiceTracking(_client: MatrixClient): void {}
export function stopVoicePolling(): void {}

// --- encryption (ui/encryption, device verification) ---------------------------

// Stand-ins for `subscribeVerificationRequests` and `checkOwnDeviceVerified` of ui/encryption.
export function subscribeVerificationRequests(_client: MatrixClient): () => void {
  return () => {};
}
export async function checkOwnDeviceVerified(_client: MatrixClient): Promise<boolean> {
  return false;
}
