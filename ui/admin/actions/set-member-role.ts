// A member's role is their power level. The list shows the new level at once
// (an input to its rebuild until the homeserver's event brings it) and the
// old one again when the server refuses it.
import { attempt, failed, messageOr, succeeded, type ActionResult } from '@/shell/actions/action-result';
import { refusedStateEvent } from '../state-writes';
import { getClient } from '@/session';
import { expectPowerLevel, loadRoomMembers } from '@/conversation';
import { useMemberStore } from '@/sync';
import { memberFailureText, type MemberTarget } from './member-target';

/** Sets the member's power level; nothing when the list does not hold them or they have it already. */
export async function setMemberRole({ roomId, userId, inSpace }: MemberTarget, level: number): Promise<ActionResult<void>> {
  const fallback = () => memberFailureText('role', inSpace);
  const client = getClient();
  if (!client) return failed(fallback());
  const members = useMemberStore.getState();
  const current = members.membersByRoom.get(roomId)?.find((m) => m.userId === userId);
  if (!current || current.powerLevel === level) return succeeded(undefined);
  if (refusedStateEvent(client, roomId, ['m.room.power_levels'])) {
    console.warn('Failed to set role: not allowed to change the power levels');
    return failed(fallback());
  }
  expectPowerLevel(client, roomId, userId, level);
  loadRoomMembers(client, roomId);
  const result = await attempt({ log: 'Failed to set role:', text: messageOr(fallback) }, async () => {
    await client.setPowerLevel(roomId, userId, level);
  });
  if (!result.ok) {
    expectPowerLevel(client, roomId, userId, null);
    loadRoomMembers(client, roomId);
  }
  return result;
}
