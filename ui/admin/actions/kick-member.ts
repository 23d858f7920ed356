// Kick: the member leaves the room or space and may join again.
import { attempt, failed, messageOr, type ActionResult } from '@/shell/actions/action-result';
import { getClient } from '@/session';
import { loadRoomMembers } from '@/conversation';
import { memberFailureText, type MemberTarget } from './member-target';

/** Fails with the server's message, else "Failed to kick user". */
export async function kickMember({ roomId, userId, inSpace }: MemberTarget): Promise<ActionResult<void>> {
  const fallback = () => memberFailureText('kick', inSpace);
  const client = getClient();
  if (!client) return failed(fallback());
  // No reason: the user gave none.
  const result = await attempt({ log: 'Failed to kick:', text: messageOr(fallback) }, async () => {
    await client.kick(roomId, userId);
  });
  if (result.ok && inSpace) loadRoomMembers(client, roomId);
  return result;
}
