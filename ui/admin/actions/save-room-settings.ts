// Saving the room settings' overview: name, topic and who may view, each only
// when it changed. All of them must be allowed before anything is sent.
import type { MatrixClient } from 'matrix-js-sdk';
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import type { StateWrite } from '../logic/room-save';
import { refusedStateEvent, writeState } from '../state-writes';
import { getClient } from '@/session';

const fallback = () => i18n.t('errors.failedToSaveChanges');

/**
 * Sends an overview's writes to a room or space through `send`, once every
 * one of them is allowed. Fails with the server's message, else "Failed to
 * save changes".
 */
export async function saveOverview(
  what: 'room' | 'space',
  roomId: string,
  writes: readonly StateWrite[],
  send: (client: MatrixClient) => Promise<unknown> = (client) => writeState(client, roomId, writes),
): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(fallback());
  const refused = refusedStateEvent(
    client,
    roomId,
    writes.map((w) => w.type),
  );
  if (refused) {
    console.warn(`Failed to update ${what}: not allowed to send`, refused);
    return failed(fallback());
  }
  return attempt({ log: `Failed to update ${what}:`, text: messageOr(fallback) }, async () => {
    await send(client);
  });
}

/** Fails with the server's message, else "Failed to save changes". */
export function saveRoomSettings(roomId: string, writes: readonly StateWrite[]): Promise<ActionResult<void>> {
  return saveOverview('room', roomId, writes);
}
