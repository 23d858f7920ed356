// A new icon for a room: the picture is uploaded and set at once.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { contentUriOf } from '../logic/errors';
import { refusedStateEvent } from '../state-writes';
import { getClient } from '@/session';
import { sendStateEvent } from '@/sync';
import { uploadMedia } from '@/media';

const fallback = () => i18n.t('errors.failedToUploadAvatar');
const failure = { log: 'Failed to upload avatar:', text: messageOr(fallback) };

/**
 * Nothing is uploaded for an icon the room will not let the user set. Fails
 * with the server's message, else "Failed to upload image".
 */
export async function setRoomIcon(roomId: string, file: File): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(fallback());
  if (refusedStateEvent(client, roomId, ['m.room.avatar'])) {
    console.warn('Failed to upload avatar: not allowed to change the icon');
    return failed(fallback());
  }
  return attempt(failure, async () => {
    const url = contentUriOf(await uploadMedia(client, file, { type: file.type }));
    if (!url) throw new Error(fallback());
    await sendStateEvent(client, roomId, 'm.room.avatar', { url });
  });
}
