// Every call the composer makes into an earlier area goes through this file,
// so each neighbour is wired in one place (and its tests replace it there).

import type { MatrixClient } from 'matrix-js-sdk';
import { uploadMedia } from '@/media';
import { getClient } from '@/session';

export { getClient };
export { sendRoomMessage, getStateEvent } from '@/sync';
export { useRoomStore } from '@/sync';
export { useEmojiPackStore, usablePacksOf } from '@/sync';
export { useSettingsStore } from '@/shell/stores/settings-store';
export { useCustomizationStore } from '@/shell/stores/customization-store';
export { useThumbnail } from '@/shell/slots/thumbnail';
export { listenHost } from '@/shell/host/host-bridge';

/** The window's own online flag (true when the page cannot tell). */
export function windowIsOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

// --- media (ui/media) ----------------------------------------------------------

/** Uploads through the media layer; answers the content URI. */
export async function uploadContent(
  client: MatrixClient,
  data: Blob | ArrayBuffer,
  opts: { name?: string; type: string; signal?: AbortSignal },
): Promise<string> {
  const res = await uploadMedia(client, data, opts);
  return res.content_uri;
}
