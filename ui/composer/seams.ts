// Every call this area makes into a neighbouring one goes through this file,
// so each neighbour is wired in one place. Entries marked "stand-in" keep the
// composer working until their owner lands; re-point them to the real module
// (named on each line) when it does.

import type { MatrixClient } from 'matrix-js-sdk';
import { Slot } from '@/shell/slots/registry';
import { uploadMedia } from '@/media/upload';
import { getClient } from '@/session/matrix-client';
import type { TargetMessage } from './types';

export { getClient };
export { sendRoomMessage, getStateEvent } from '@/sync/event-helpers';
export { useRoomStore } from '@/sync/room-store';
export { useEmojiPackStore, usablePacksOf } from '@/sync/emoji-pack-store';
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

// --- conversation (ui/conversation: the shown rows) ------------------------------

/** The part of a shown row that an edit changes. */
export type RowPatch = Pick<TargetMessage, 'body' | 'formattedBody' | 'isEdited'>;

/** Changes a shown row of the room's list (the immediate effect of an edit, and its rollback). */
export type UpdateRow = (roomId: string, eventId: string, patch: RowPatch) => void;

const updateRowSlot = new Slot<UpdateRow>('composer rows');

/** Plugs the conversation's message lists in; call before the first render. A second call throws. */
export function provideUpdateRow(fn: UpdateRow): void {
  updateRowSlot.provide(fn);
}

// Without the conversation area (a page that leaves it out) no row is shown to change.
export function updateRow(roomId: string, eventId: string, patch: RowPatch): void {
  updateRowSlot.get()?.(roomId, eventId, patch);
}
