// Read receipts, the one module for the timeline following what the user sees
// and for the channel menu's "Mark as Read": both read a room to its end with
// `readToEnd`, the timeline also up to a row with `readUpTo`; only ever for an
// event the homeserver knows
// (a local echo's id, "~!room:m<txn>", is the client's own and the server
// would take it without complaint).

import { ReceiptType, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import { noteRoomRead } from '@/sync';

/** Whether an id is one the homeserver gave (event ids start with "$"; local echoes' ids do not). */
export function isServerEventId(id: string | null | undefined): id is string {
  return typeof id === 'string' && id.length > 1 && id.startsWith('$');
}

/** Whether the event is one the homeserver has: a server id and no sending status. */
export function isServerEvent(event: MatrixEvent | null | undefined): event is MatrixEvent {
  return !!event && isServerEventId(event.getId()) && event.status === null;
}

/** The last event of the live timeline that the homeserver knows (a local echo has no server id yet). */
export function lastServerEvent(events: readonly MatrixEvent[]): MatrixEvent | null {
  for (let i = events.length - 1; i >= 0; i--) {
    if (isServerEvent(events[i])) return events[i];
  }
  return null;
}

/**
 * Sends a receipt for the event, public or private; false (nothing sent) for
 * an event the homeserver does not know. A failure is logged.
 */
export function sendReceipt(client: MatrixClient, event: MatrixEvent, publicReceipts: boolean): boolean {
  if (!isServerEvent(event)) return false;
  // A private receipt still clears the homeserver's count without telling others.
  client
    .sendReadReceipt(event, publicReceipts ? ReceiptType.Read : ReceiptType.ReadPrivate)
    .catch((e: unknown) => console.error('Failed to send read receipt:', e));
  return true;
}

/**
 * Reads a room to its end: a receipt for the last event of its live timeline
 * that the homeserver knows (none when that is `receiptedId`, the one this
 * caller receipted last), and the badge cleared. Returns that event's id, or
 * null when the timeline holds no event from the homeserver.
 */
export function readToEnd(client: MatrixClient, room: Room, publicReceipts: boolean, receiptedId: string | null = null): string | null {
  const last = lastServerEvent(room.getLiveTimeline().getEvents());
  const id = last?.getId() ?? null;
  if (last && id !== receiptedId) sendReceipt(client, last, publicReceipts);
  // The badge clears at once; the homeserver's count follows the receipt.
  noteRoomRead(client, room.roomId);
  return id;
}

/** A receipt for one event the user has seen, and the badge cleared; false (nothing done) for an event the homeserver does not know. */
export function readUpTo(client: MatrixClient, event: MatrixEvent | null | undefined, publicReceipts: boolean): boolean {
  if (!isServerEvent(event)) return false;
  sendReceipt(client, event, publicReceipts);
  const roomId = event.getRoomId();
  if (roomId) noteRoomRead(client, roomId);
  return true;
}

/**
 * "Mark as Read": the room read to its end; false when the client does not
 * know the room. With receipts turned off the receipt is a private one, which
 * still clears the homeserver's count.
 */
export function markRoomRead(client: MatrixClient | null, roomId: string, publicReceipts: boolean): boolean {
  const room = client?.getRoom(roomId);
  if (!client || !room) return false;
  readToEnd(client, room, publicReceipts);
  return true;
}
