// Opening a direct conversation with a user: reuse the room recorded as
// direct with them, or create one and record it in "m.direct". The profile
// card's "Message" and the new-direct-message dialog both use it.

import { EventType, Method, Preset, type ICreateRoomStateEvent, type MatrixClient } from 'matrix-js-sdk';
import { asDirectMap, findReusableDm, withDirectRoom, type DirectMap } from './logic/direct-rooms';

function isNotFound(e: unknown): boolean {
  const err = e as { httpStatus?: number; errcode?: string; data?: { errcode?: string } } | null;
  return err?.httpStatus === 404 || err?.errcode === 'M_NOT_FOUND' || err?.data?.errcode === 'M_NOT_FOUND';
}

/** The account's "m.direct": the local copy, else the homeserver's (absent there counts as empty). */
async function readDirect(client: MatrixClient): Promise<DirectMap> {
  const local = client.getAccountData(EventType.Direct);
  if (local) return asDirectMap(local.getContent()) ?? {};
  const path = `/user/${encodeURIComponent(client.getSafeUserId())}/account_data/m.direct`;
  try {
    return asDirectMap(await client.http.authedRequest<unknown>(Method.Get, path)) ?? {};
  } catch (e) {
    if (isNotFound(e)) return {};
    throw e;
  }
}

async function recordDirect(client: MatrixClient, userId: string, roomId: string): Promise<void> {
  try {
    const direct = await readDirect(client);
    await client.setAccountData(EventType.Direct, withDirectRoom(direct, userId, roomId) as never);
  } catch (e) {
    console.warn('Failed to update m.direct:', e);
  }
}

const inFlight = new Map<string, Promise<string>>();

/** What a new direct room starts with beyond the preset (a dialog may ask for encryption). */
export interface DirectRoomOptions {
  initialState?: ICreateRoomStateEvent[];
}

async function open(client: MatrixClient, userId: string, options: DirectRoomOptions): Promise<string> {
  const direct = asDirectMap(client.getAccountData(EventType.Direct)?.getContent()) ?? null;
  const reuse = findReusableDm(client.getRooms(), client.getSafeUserId(), userId, direct);
  if (reuse) return reuse.roomId;
  const { room_id: roomId } = await client.createRoom({
    preset: Preset.TrustedPrivateChat,
    invite: [userId],
    is_direct: true,
    ...(options.initialState ? { initial_state: options.initialState } : {}),
  });
  await recordDirect(client, userId, roomId);
  return roomId;
}

/**
 * The id of the direct room with the user, created when there is none. A
 * second call for the same user while one runs gets the same answer, so a
 * double press creates one room. Fails when the room cannot be created.
 */
export function openDirectMessage(client: MatrixClient, userId: string, options: DirectRoomOptions = {}): Promise<string> {
  const running = inFlight.get(userId);
  if (running) return running;
  const p = open(client, userId, options).finally(() => inFlight.delete(userId));
  inFlight.set(userId, p);
  return p;
}

/**
 * Joins a room the user was invited to. An invitation as a direct message
 * (`is_direct` on the invite) is recorded in the user's own "m.direct" under
 * the inviter, so the room stays a direct message here and on the user's
 * other devices. Fails when the join does; a failed record is only logged.
 */
export async function acceptInvite(client: MatrixClient, roomId: string): Promise<void> {
  const inviter = client.getRoom(roomId)?.getDMInviter() ?? null;
  await client.joinRoom(roomId);
  if (inviter) await recordDirect(client, inviter, roomId);
}
