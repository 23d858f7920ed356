// Leaving a space: the home view opens and the space's role colours go; the
// space leaves the rail when the homeserver reports the user gone (the room
// list has one writer, the sync wiring). Its channels stay joined.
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
    rooms.forgetSelections(spaceId);
    rooms.selectSpace(null);
  }
  return result;
}
