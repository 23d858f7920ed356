// Inviting a user into a room or space by their full user id.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { getClient } from '@/session';

const failure = { log: 'Failed to invite:', text: messageOr(() => i18n.t('errors.failedToInviteUser')) };

/** Fails with the server's message, else "Failed to invite user". */
export async function inviteUser(roomId: string, userId: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(failure.text(null));
  return attempt(failure, async () => {
    await client.invite(roomId, userId);
  });
}
