// Leaving a space: it goes from the list (with its role colours) and the home
// view opens. Its channels stay joined.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { getClient } from '@/session';
import { useRoomStore } from '@/sync';

const failure = { log: 'Failed to leave space:', text: messageOr(() => i18n.t('errors.failedToLeaveRoom')) };

/** Fails with the server's message, else "Failed to leave room". */
export async function leaveSpace(spaceId: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(failure.text(null));
  const result = await attempt(failure, async () => {
    await client.leave(spaceId);
  });
  if (result.ok) {
    const rooms = useRoomStore.getState();
    rooms.removeRoom(spaceId);
    rooms.selectSpace(null);
  }
  return result;
}
