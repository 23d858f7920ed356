// Who the other person of a direct message is. Every view that shows a
// direct message as its partner (the sidebar row, the chat header) asks this
// one rule, so none of them can show the user as their own partner.

import { isObject } from './state-content';

/** What the rule reads of a room (the client library's `Room` has it all). */
export interface PartnerRoom {
  roomId: string;
  getJoinedMembers(): readonly { userId: string }[];
  getMembersWithMembership(membership: 'invite'): readonly { userId: string }[];
  getDMInviter(): string | undefined;
}

/** The first user the user's own `m.direct` content lists the room under, other than the user; null without one. */
function listedPartner(direct: unknown, roomId: string, ownId: string | null): string | null {
  if (!isObject(direct)) return null;
  for (const userId of Object.keys(direct)) {
    const rooms = direct[userId];
    if (userId !== ownId && Array.isArray(rooms) && rooms.includes(roomId)) return userId;
  }
  return null;
}

/**
 * The other person of a direct message: the first joined member who is not
 * the user; else, while nobody else has joined (a new direct message), the
 * first invited member who is not the user; else the person the user's
 * `m.direct` lists the room under (a partner who left); else the one who
 * invited the user to it. Never the user; null when nobody else is known.
 */
export function dmPartnerId(room: PartnerRoom, ownId: string | null, direct: unknown): string | null {
  const other = (members: readonly { userId: string }[]) => members.find((m) => m.userId !== ownId)?.userId ?? null;
  const inviter = room.getDMInviter();
  return (
    other(room.getJoinedMembers()) ??
    other(room.getMembersWithMembership('invite')) ??
    listedPartner(direct, room.roomId, ownId) ??
    (inviter && inviter !== ownId ? inviter : null)
  );
}
