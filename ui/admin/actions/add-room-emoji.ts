// Adding an image to the room's (or space's) own emoji pack under a shortcode.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { contentUriOf } from '../logic/errors';
import { withEmoji } from '../logic/emoji-pack-edit';
import { refusedStateEvent } from '../state-writes';
import { getClient } from '@/session';
import { getStateEvent, ROOM_EMOTES_EVENT_TYPE, sendStateEvent, useEmojiPackStore } from '@/sync';
import { uploadMedia } from '@/media';

const fallback = () => i18n.t('errors.failedToUploadEmoji');
const failure = { log: 'Failed to upload emoji:', text: messageOr(fallback) };

/**
 * Uploads the file and writes the pack with the emoji added, then reloads the
 * room's packs. Nothing is uploaded for a pack the room will not let the user
 * write. Fails with the server's message, else "Failed to upload emoji".
 */
export async function addRoomEmoji(roomId: string, code: string, file: File): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(fallback());
  if (refusedStateEvent(client, roomId, [ROOM_EMOTES_EVENT_TYPE])) {
    console.warn('Failed to upload emoji: not allowed to change the emoji pack');
    return failed(fallback());
  }
  const result = await attempt(failure, async () => {
    const url = contentUriOf(await uploadMedia(client, file, { type: file.type }));
    if (!url) throw new Error(fallback());
    const current = getStateEvent(client, roomId, ROOM_EMOTES_EVENT_TYPE)?.getContent();
    await sendStateEvent(client, roomId, ROOM_EMOTES_EVENT_TYPE, withEmoji(current, code, url));
  });
  if (result.ok) useEmojiPackStore.getState().loadRoomEmojis(roomId);
  return result;
}
