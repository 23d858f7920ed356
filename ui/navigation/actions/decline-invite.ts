// Declining an invite: leave the room without having joined it.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { getClient } from '@/session';

const failure = { log: 'Failed to decline invite:', text: () => i18n.t('errors.failedToDecline') };

/** Fails with "Failed to decline." whatever the reason. */
export async function declineInvite(roomId: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(failure.text());
  return attempt(failure, async () => {
    await client.leave(roomId);
  });
}
