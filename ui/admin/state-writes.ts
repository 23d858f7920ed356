// Writes of room state that check the room's power levels first, so an action
// either sends all of its events or none: nothing is half-written because a
// later event of the same action was going to be refused.
import type { MatrixClient } from 'matrix-js-sdk';
import { firstRefused, type StateWrite } from './logic/room-save';
import { sendStateEvent } from '@/sync';

/** The first of the event types the signed-in user may not send in the room, by the room's state; null when all may be sent. */
export function refusedStateEvent(client: MatrixClient, roomId: string, types: readonly string[]): string | null {
  const room = client.getRoom(roomId);
  const userId = client.getUserId();
  if (!room || !userId) return types[0] ?? null;
  return firstRefused(types, (type) => room.currentState.maySendStateEvent(type, userId));
}

/** Sends the writes one after another, each awaited. */
export async function writeState(client: MatrixClient, roomId: string, writes: readonly StateWrite[]): Promise<void> {
  for (const w of writes) await sendStateEvent(client, roomId, w.type, w.content);
}

/** The room's "m.room.power_levels" content, or undefined. */
export function powerLevelsOf(client: MatrixClient | null, roomId: string): unknown {
  return client?.getRoom(roomId)?.currentState.getStateEvents('m.room.power_levels', '')?.getContent();
}
