// Every call this area makes into a neighbouring one goes through this file,
// so each neighbour is wired in one place. Entries marked "stand-in" keep the
// composer working until their owner lands; re-point them to the real module
// (named on each line) when it does.

import { MediaPrefix, Method, type MatrixClient, type UploadResponse } from 'matrix-js-sdk';
import { getClient } from '@/session/matrix-client';

export { getClient };
export { sendRoomMessage, getStateEvent } from '@/sync/event-helpers';
export { useRoomStore } from '@/sync/room-store';
export { useEmojiPackStore } from '@/sync/emoji-pack-store';
export { useSettingsStore } from '@/shell/stores/settings-store';
export { useCustomizationStore } from '@/shell/stores/customization-store';
export { useThumbnail } from '@/shell/slots/thumbnail';
export { listenHost } from '@/shell/host/host-bridge';

/** The window's own online flag (true when the page cannot tell). */
export function windowIsOnline(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

// --- media (ui/media) ----------------------------------------------------------

/**
 * Uploads to the media repository through the client's own fetch: in the
 * desktop host that is the host's HTTP client (its TLS trust, any port),
 * where the library's own upload would take the web view's XMLHttpRequest.
 */
export async function uploadContent(client: MatrixClient, data: Blob, opts: { name?: string; type: string }): Promise<string> {
  const res = await client.http.authedRequest<UploadResponse>(Method.Post, '/upload', opts.name ? { filename: opts.name } : {}, data, {
    prefix: MediaPrefix.V3,
    headers: { 'Content-Type': opts.type },
  });
  return res.content_uri;
}
