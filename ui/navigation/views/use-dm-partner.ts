// The other person of a direct message for its sidebar row, read from the
// room's members and followed as they change.
import { useEffect, useState } from 'react';
import { RoomStateEvent, type MatrixClient, type RoomMember as SdkMember } from 'matrix-js-sdk';
import { getClient } from '@/session';
import { mxcToThumbnailUrl } from '@/media';

export interface DmPartner {
  userId: string | null;
  displayName: string | null;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
}

const NO_PARTNER: DmPartner = { userId: null, displayName: null, avatarUrl: null, mxcAvatarUrl: null };

function partnerOf(client: MatrixClient, roomId: string): DmPartner {
  const room = client.getRoom(roomId);
  if (!room) return NO_PARTNER;
  const members: SdkMember[] = room.getJoinedMembers();
  const own = client.getUserId();
  const m = members.find((x) => x.userId !== own) ?? members[0];
  if (!m) return NO_PARTNER;
  const mxc = m.getMxcAvatarUrl() ?? null;
  return {
    userId: m.userId,
    displayName: m.name || m.userId,
    avatarUrl: mxcToThumbnailUrl(mxc, client.getHomeserverUrl()),
    mxcAvatarUrl: mxc,
  };
}

/** The other person of a direct message, kept up to date with the room's members. */
export function useDmPartner(roomId: string): DmPartner {
  const client = getClient();
  const [partner, setPartner] = useState<DmPartner>(() => (client ? partnerOf(client, roomId) : NO_PARTNER));
  useEffect(() => {
    if (!client) {
      setPartner(NO_PARTNER);
      return;
    }
    let live = true;
    const update = () => {
      if (live) setPartner(partnerOf(client, roomId));
    };
    update();
    client
      .getRoom(roomId)
      ?.loadMembersIfNeeded()
      // Best effort: without the full list the row shows the members known so far.
      .then(update, () => {});
    const onMembers = (_e: unknown, state: { roomId: string }) => {
      if (state.roomId === roomId) update();
    };
    client.on(RoomStateEvent.Members, onMembers);
    return () => {
      live = false;
      client.off(RoomStateEvent.Members, onMembers);
    };
  }, [client, roomId]);
  return partner;
}
