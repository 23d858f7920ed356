// Uploading a picture chosen as a space's icon; Save sets it.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { contentUriOf } from '../logic/errors';
import { refusedStateEvent } from '../state-writes';
import { getClient } from '@/session';
import { uploadMedia } from '@/media';

const failure = { log: 'Failed to upload avatar:', text: () => i18n.t('errors.failedToUploadAvatar') };

/**
 * The content URI of the stored picture. Nothing is uploaded for an icon the
 * space will not let the user set. Fails with "Failed to upload image".
 */
export async function uploadSpaceIcon(spaceId: string, file: File): Promise<ActionResult<string>> {
  const client = getClient();
  if (!client) return failed(failure.text());
  if (refusedStateEvent(client, spaceId, ['m.room.avatar'])) {
    console.warn('Failed to upload avatar: not allowed to change the icon');
    return failed(failure.text());
  }
  return attempt(failure, async () => {
    const url = contentUriOf(await uploadMedia(client, file, { type: file.type }));
    if (!url) throw new Error('no content URI in the upload answer');
    return url;
  });
}
