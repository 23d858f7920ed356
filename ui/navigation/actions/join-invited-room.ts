// Accepting an invite: join the room (a direct message is recorded as one).
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { acceptInvite } from '../direct-message';
import { getClient } from '@/session';

const failure = { log: 'Failed to accept invite:', text: () => i18n.t('errors.failedToAccept') };

/** Fails with "Failed to accept." whatever the reason. */
export async function joinInvitedRoom(roomId: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(failure.text());
  return attempt(failure, () => acceptInvite(client, roomId));
}
