// "Mark as Read": a receipt for the room's last event from the homeserver,
// public or private as the user's setting says, and the badge cleared at once.

import { ReceiptType, type MatrixClient, type MatrixEvent } from 'matrix-js-sdk';
import { useRoomStore } from '@/sync/room-store';

/** The last event of the live timeline that the homeserver knows (a local echo has no server id yet). */
export function lastServerEvent(events: readonly MatrixEvent[]): MatrixEvent | null {
  for (let i = events.length - 1; i >= 0; i--) {
    const e = events[i];
    const id = e.getId();
    if (id && id.startsWith('$') && e.status === null) return e;
  }
  return null;
}

/** False when the client does not know the room (nothing is done then). */
export function markRoomRead(client: MatrixClient | null, roomId: string, publicReceipts: boolean): boolean {
  const room = client?.getRoom(roomId);
  if (!client || !room) return false;
  const last = lastServerEvent(room.getLiveTimeline().getEvents());
  if (last) {
    // A private receipt still clears the homeserver's count without telling others.
    client
      .sendReadReceipt(last, publicReceipts ? ReceiptType.Read : ReceiptType.ReadPrivate)
      .catch((e: unknown) => console.error('Failed to send read receipt:', e));
  }
  useRoomStore.getState().updateRoom(roomId, { unreadCount: 0 });
  return true;
}
