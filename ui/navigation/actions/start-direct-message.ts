// "Message" on a profile card: the direct room with the user (an existing
// one, else a new one), opened in the home view.
import { attempt, failed, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { useRoomStore } from '@/sync';
import { openDirectMessage } from '../direct-message';
import { getClient } from '@/session';

const failure = { log: 'Failed to open DM:', text: () => i18n.t('errors.failedToCreateDm') };

/** Answers the room's id; fails with "Failed to create DM" whatever the reason. */
export async function startDirectMessage(userId: string): Promise<ActionResult<string>> {
  const client = getClient();
  if (!client) return failed(failure.text());
  const result = await attempt(failure, () => openDirectMessage(client, userId));
  if (result.ok) {
    const rooms = useRoomStore.getState();
    rooms.selectSpace(null);
    rooms.selectRoom(result.value);
  }
  return result;
}
