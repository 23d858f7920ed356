// Opening the direct room with a user from the new direct message dialog: an
// existing direct room is reused, a new one is encrypted from the start and
// recorded in "m.direct". The room opens in the home view.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { ENCRYPTION_STATE } from '../logic/create-room';
import { getClient } from '@/session';
import { openDirectMessage } from '@/navigation';
import { useRoomStore } from '@/sync';

const fallback = () => i18n.t('errors.failedToCreateDm');
const failure = { log: 'Failed to create DM:', text: messageOr(fallback) };

/** The direct room's id. Fails with the server's message, else "Failed to create DM". */
export async function openDirectRoom(userId: string): Promise<ActionResult<string>> {
  const client = getClient();
  if (!client) return failed(fallback());
  const result = await attempt(failure, () => openDirectMessage(client, userId, { initialState: [ENCRYPTION_STATE] }));
  if (result.ok) {
    const rooms = useRoomStore.getState();
    rooms.selectSpace(null);
    rooms.selectRoom(result.value);
  }
  return result;
}
