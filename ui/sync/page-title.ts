// The page title: the application name, led by the unread count of joined,
// unmuted rooms. Written after every sync pass.

import { useChannelPrefsStore } from './channel-prefs-store';
import { useRoomStore } from './room-store';
import { unreadTitle, unreadTotal } from './logic/unread-title';

/** Writes the unread total of joined, unmuted rooms into the page title. */
export function updateUnreadTitle(): void {
  const prefs = useChannelPrefsStore.getState().prefs;
  const total = unreadTotal(useRoomStore.getState().rooms.values(), (id) => prefs[id]?.isMuted ?? false);
  const title = unreadTitle(total);
  if (typeof document !== 'undefined' && document.title !== title) document.title = title;
}
