// Leaving a room; when it is the open one, no room is open afterwards.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { i18n } from '@/shell/i18n/localisation';
import { getClient } from '@/session';
import { useRoomStore } from '@/sync';

const failure = { log: 'Failed to leave room:', text: messageOr(() => i18n.t('errors.failedToLeaveRoom')) };

/** Fails with the server's message, else "Failed to leave room". */
export async function leaveRoom(roomId: string): Promise<ActionResult<void>> {
  const client = getClient();
  if (!client) return failed(failure.text(null));
  const result = await attempt(failure, async () => {
    await client.leave(roomId);
  });
  if (result.ok) {
    const rooms = useRoomStore.getState();
    if (rooms.selectedRoomId === roomId) rooms.selectRoom(null);
  }
  return result;
}
