// The page title with the unread total of joined, unmuted rooms.

import type { RoomSummary } from '../types';

export const APP_TITLE = 'Vexlorin';

export function unreadTotal(rooms: Iterable<RoomSummary>, isMuted: (roomId: string) => boolean): number {
  let sum = 0;
  for (const r of rooms) if (r.unreadCount > 0 && r.membership === 'join' && !isMuted(r.roomId)) sum += r.unreadCount;
  return sum;
}

export function unreadTitle(total: number): string {
  return total > 0 ? `(${total}) ${APP_TITLE}` : APP_TITLE;
}
