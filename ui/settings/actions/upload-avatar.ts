// Uploading a picture chosen as the new avatar; Save writes it to the profile.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { getClient } from '@/session';
import { uploadMedia } from '@/media';

const failure = { log: 'Failed to upload avatar:', text: () => i18n.t('errors.failedToUploadAvatar') };

function contentUriOf(answer: unknown): string | null {
  if (typeof answer === 'string') return answer;
  const uri = (answer as { content_uri?: unknown } | null)?.content_uri;
  return typeof uri === 'string' ? uri : null;
}

/** The content URI of the stored picture. Fails with "Failed to upload image" whatever the reason. */
export async function uploadAvatar(file: File): Promise<ActionResult<string>> {
  const client = getClient();
  if (!client) return failed(failure.text());
  return attempt(failure, async () => {
    const uri = contentUriOf(await uploadMedia(client, file, { type: file.type }));
    if (!uri) throw new Error('no content URI in the upload answer');
    return uri;
  });
}
