// A new private space ("server" in the interface), which is then selected.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { createSpaceBody } from '../logic/create-room';
import { getClient } from '@/session';
import { useRoomStore } from '@/sync';

const failure = { log: 'Failed to create server:', text: messageOr(() => i18n.t('modals.failedToCreateSpace')) };

/** Answers the new space's id; fails with the server's message, else the dialog's fallback. */
export async function createSpace(name: string): Promise<ActionResult<string>> {
  const client = getClient();
  if (!client) return failed(failure.text(null));
  const result = await attempt(failure, async () => {
    const { room_id: roomId } = await client.createRoom(createSpaceBody(name) as Parameters<typeof client.createRoom>[0]);
    return roomId;
  });
  if (result.ok) useRoomStore.getState().selectSpace(result.value);
  return result;
}
