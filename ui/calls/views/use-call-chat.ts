// The text chat beside a voice channel: while it is open, the room's messages
// are loaded and followed live.
import { useEffect } from 'react';
import { followRoom, reloadRoomMessages } from '@/conversation';
import { getClient } from '@/session';

export function useCallChat(roomId: string, open: boolean): void {
  useEffect(() => {
    const client = getClient();
    if (!open || !client) return;
    const stop = followRoom(client, roomId);
    try {
      reloadRoomMessages(client, roomId);
    } catch (e) {
      console.error('Failed to load room messages:', e);
    }
    return stop;
  }, [open, roomId]);
}
