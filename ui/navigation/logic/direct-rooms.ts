// Which room a "Message" to a user reuses, and the "m.direct" record after a
// new direct room.

/** What the reuse rule reads of a room (the client library's `Room` has it all). */
export interface DmCandidate {
  roomId: string;
  isSpaceRoom(): boolean;
  getMyMembership(): string;
  getMember(userId: string): { membership?: string } | null;
  getJoinedMembers(): readonly { userId: string }[];
  getDMInviter(): string | undefined;
}

export type DirectMap = Record<string, unknown>;

function listedUnder(direct: DirectMap | null, userId: string, roomId: string): boolean {
  if (!direct || !Object.hasOwn(direct, userId)) return false;
  const list = direct[userId];
  return Array.isArray(list) && list.includes(roomId);
}

/**
 * The first room recorded as direct with the user ("m.direct" lists it under
 * them, or they invited us to it as a direct room) that is not a space, that
 * we joined, that they joined or are invited to, and that nobody else joined.
 * A two-member channel that others may join later is never reused.
 */
export function findReusableDm<R extends DmCandidate>(rooms: readonly R[], ownUserId: string, userId: string, direct: DirectMap | null): R | null {
  for (const room of rooms) {
    if (room.isSpaceRoom() || room.getMyMembership() !== 'join') continue;
    if (!listedUnder(direct, userId, room.roomId) && room.getDMInviter() !== userId) continue;
    const theirs = room.getMember(userId)?.membership;
    if (theirs !== 'join' && theirs !== 'invite') continue;
    if (room.getJoinedMembers().some((m) => m.userId !== ownUserId && m.userId !== userId)) continue;
    return room;
  }
  return null;
}

export const asDirectMap = (value: unknown): DirectMap | null =>
  typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as DirectMap) : null;

/**
 * The "m.direct" content with the room added under the user. Every other
 * entry stays as it is, malformed ones included; the user's own entry, when it
 * is not a list, becomes a list of the room.
 */
export function withDirectRoom(direct: DirectMap, userId: string, roomId: string): DirectMap {
  const own = Object.hasOwn(direct, userId) ? direct[userId] : undefined;
  const list = Array.isArray(own) ? own : [];
  const next: DirectMap = { ...direct };
  Object.defineProperty(next, userId, {
    value: list.includes(roomId) ? list : [...list, roomId],
    enumerable: true,
    writable: true,
    configurable: true,
  });
  return next;
}
