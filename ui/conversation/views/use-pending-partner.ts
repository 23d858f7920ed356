// The partner of a direct room the other person has not joined yet.
import { useEffect, useState } from 'react';
import { ClientEvent, EventType, RoomStateEvent, type MatrixEvent } from 'matrix-js-sdk';
import { getClient } from '@/session';
import type { RoomMember } from '@/sync/types';
import { pendingDmPartner, samePartner } from '../loaders';

/**
 * The partner of a direct message whom the joined members do not name (the
 * invitee of a new one, or the person the user's "m.direct" lists it under),
 * kept up to date with the room's members and the user's "m.direct"; null
 * without a room.
 */
export function usePendingPartner(roomId: string | null, ownId: string | null): RoomMember | null {
  const [found, setFound] = useState<{ roomId: string; partner: RoomMember | null } | null>(null);
  useEffect(() => {
    const client = getClient();
    if (!roomId || !client) return;
    const update = () => {
      const next = pendingDmPartner(client, roomId, ownId);
      setFound((old) => (old?.roomId === roomId && samePartner(old.partner, next) ? old : { roomId, partner: next }));
    };
    const onState = (e: MatrixEvent) => {
      if (e.getRoomId() === roomId && e.getType() === 'm.room.member') update();
    };
    const onAccountData = (e: MatrixEvent) => {
      if (e.getType() === (EventType.Direct as string)) update();
    };
    update();
    client.on(RoomStateEvent.Events, onState);
    client.on(ClientEvent.AccountData, onAccountData);
    return () => {
      client.off(RoomStateEvent.Events, onState);
      client.off(ClientEvent.AccountData, onAccountData);
    };
  }, [roomId, ownId]);
  return roomId && found?.roomId === roomId ? found.partner : null;
}
