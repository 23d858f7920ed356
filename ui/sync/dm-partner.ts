// The other person of a direct message as the views show them (name and
// picture), read with the one partner rule and followed as the room's
// members and the user's "m.direct" change.

import { useEffect, useState } from 'react';
import { ClientEvent, EventType, RoomStateEvent, type MatrixClient, type MatrixEvent } from 'matrix-js-sdk';
import { getClient } from '@/session';
import { dmPartnerId } from './logic/dm-partner';
import { mxcToThumbnailUrl } from './seams';
import { shownName } from '@/shell/primitives/logic/text-cut';

export interface DmPartner {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
}

/** The partner of the room, or null when the client does not hold it or nobody but the user is known. */
export function readDmPartner(client: MatrixClient, roomId: string): DmPartner | null {
  const room = client.getRoom(roomId);
  if (!room) return null;
  const userId = dmPartnerId(room, client.getUserId(), client.getAccountData(EventType.Direct)?.getContent());
  if (!userId) return null;
  // An invited member carries the name and picture of the invitation; a
  // partner who left, the last ones the room knows, else their profile.
  const member = room.getMember(userId);
  const user = client.getUser(userId);
  const mxc = member?.getMxcAvatarUrl() ?? user?.avatarUrl ?? null;
  return {
    userId,
    displayName: shownName(member?.name || user?.displayName || userId),
    avatarUrl: mxcToThumbnailUrl(mxc, client.getHomeserverUrl()),
    mxcAvatarUrl: mxc,
  };
}

function samePartner(a: DmPartner | null, b: DmPartner | null): boolean {
  if (!a || !b) return a === b;
  return a.userId === b.userId && a.displayName === b.displayName && a.mxcAvatarUrl === b.mxcAvatarUrl && a.avatarUrl === b.avatarUrl;
}

/** The partner of a direct message (null for no room), kept up to date with the room's members and the user's "m.direct". */
export function useDmPartner(roomId: string | null): DmPartner | null {
  const client = getClient();
  const read = () => (client && roomId ? readDmPartner(client, roomId) : null);
  const [found, setFound] = useState<{ roomId: string | null; partner: DmPartner | null }>(() => ({ roomId, partner: read() }));
  useEffect(() => {
    if (!client || !roomId) {
      setFound((old) => (old.roomId === roomId && old.partner === null ? old : { roomId, partner: null }));
      return;
    }
    let live = true;
    const update = () => {
      if (!live) return;
      const next = readDmPartner(client, roomId);
      setFound((old) => (old.roomId === roomId && samePartner(old.partner, next) ? old : { roomId, partner: next }));
    };
    update();
    // Best effort: without the full member list the partner is read from the members known so far.
    client
      .getRoom(roomId)
      ?.loadMembersIfNeeded()
      .then(update, () => {});
    const onMember = (e: MatrixEvent) => {
      if (e.getRoomId() === roomId && e.getType() === EventType.RoomMember) update();
    };
    const onAccountData = (e: MatrixEvent) => {
      if (e.getType() === EventType.Direct) update();
    };
    client.on(RoomStateEvent.Events, onMember);
    client.on(ClientEvent.AccountData, onAccountData);
    return () => {
      live = false;
      client.off(RoomStateEvent.Events, onMember);
      client.off(ClientEvent.AccountData, onAccountData);
    };
  }, [client, roomId]);
  return found.roomId === roomId ? found.partner : read();
}
