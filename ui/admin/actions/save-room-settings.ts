// Saving the room settings' overview: name, topic and who may view, each only
// when it changed. All of them must be allowed before anything is sent.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import type { StateWrite } from '../logic/room-save';
import { refusedStateEvent, writeState } from '../state-writes';
import { getClient } from '@/session';

const fallback = () => i18n.t('errors.failedToSaveChanges');
const failure = { log: 'Failed to update room:', text: messageOr(fallback) };

/** Fails with the server's message, else "Failed to save changes". */
export async function saveRoomSettings(roomId: string, writes: readonly StateWrite[]): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(fallback());
  const refused = refusedStateEvent(
    client,
    roomId,
    writes.map((w) => w.type),
  );
  if (refused) {
    console.warn('Failed to update room: not allowed to send', refused);
    return failed(fallback());
  }
  return attempt(failure, () => writeState(client, roomId, writes));
}
