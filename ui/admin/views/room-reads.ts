// What the settings tabs read from a room's state for display: the user's
// rights, the room's view level, and the members as they change. Writes go
// through the area's actions.
import { useEffect, useState } from 'react';
import { ACCESS_EVENT_TYPE, initialViewLevel } from '../logic/room-save';
import { mayManageEmoji, maySpaceEdit, moderationLevels, NO_RIGHTS, roomRights, type ModerationLevels } from '../logic/rights';
import { powerLevelsOf } from '../state-writes';
import { followRoomMembers, loadRoomMembers } from '@/conversation';
import { getClient } from '@/session';
import { getStateEvent, userPowerLevel } from '@/sync';
import type { RoomMember, RoomSummary } from '@/sync/types';

/** The user's rights in the room and the room's view level (0 when unknown). */
export function roomOverviewState(room: RoomSummary, roomId: string, userId: string) {
  const client = getClient();
  if (!client?.getRoom(roomId)) return { rights: NO_RIGHTS, baseViewLevel: 0 };
  return {
    rights: userId ? roomRights(powerLevelsOf(client, roomId), userId, room) : NO_RIGHTS,
    baseViewLevel: initialViewLevel(
      getStateEvent(client, roomId, 'm.room.join_rules')?.getContent(),
      getStateEvent(client, roomId, ACCESS_EVENT_TYPE)?.getContent(),
    ),
  };
}

/** Whether the user may edit the space's name, description and icon. */
export function mayEditSpace(spaceId: string, userId: string): boolean {
  const client = getClient();
  return Boolean(client && userId && client.getRoom(spaceId)) && maySpaceEdit(powerLevelsOf(client, spaceId), userId);
}

/** Whether the user may add and delete the room's own emoji. */
export function mayManageRoomEmoji(roomId: string, userId: string | null): boolean {
  const client = getClient();
  return Boolean(client && userId && client.getRoom(roomId)) && mayManageEmoji(powerLevelsOf(client, roomId), userId ?? '');
}

/**
 * Keeps the room's member list current while the caller shows it (a space's
 * members are loaded first), and gives the user's own level and the room's
 * moderation thresholds, read again whenever the members change.
 */
export function useMemberModeration(roomId: string, userId: string, inSpace: boolean, members: readonly RoomMember[]) {
  const client = getClient();
  const [myLevel, setMyLevel] = useState(0);
  const [levels, setLevels] = useState<ModerationLevels>(() => moderationLevels(undefined));

  useEffect(() => {
    if (!client) return;
    if (inSpace) loadRoomMembers(client, roomId);
    // Joins, leaves, kicks, bans and roles show while the list is open, whoever made them.
    return followRoomMembers(client, roomId);
  }, [client, roomId, inSpace]);

  useEffect(() => {
    const content = client && client.getRoom(roomId) ? powerLevelsOf(client, roomId) : undefined;
    setMyLevel(content === undefined ? 0 : userPowerLevel(content, userId));
    setLevels(moderationLevels(content));
  }, [client, roomId, userId, members]);

  return { myLevel, levels };
}
