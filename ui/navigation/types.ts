// The shapes the navigation views show and other areas read: room members
// and presences.

/** One joined member of a room. */
export interface RoomMember {
  userId: string;
  displayName: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
  membership: string;
  powerLevel: number;
}

export type Presence = 'online' | 'unavailable' | 'offline';

export interface PresenceInfo {
  userId: string;
  presence: Presence;
  lastActiveAgo: number | null;
  statusMsg: string | null;
}
