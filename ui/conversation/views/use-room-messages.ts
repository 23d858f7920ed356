// The selected room's message list: built when a text room is shown, then
// kept following the room's timeline and members while it stays shown.
import { useEffect } from 'react';
import { useMatrixClient, getClient } from '@/session';
import { followRoomMembers, reloadRoomMessages } from '../loaders';
import { followRoom } from '../live-feed';

/** Builds the room's list and keeps it following the room while it is shown. */
export function useRoomMessages(roomId: string | null, isVoice: boolean): void {
  // Re-run when the session client appears (a harness installs one late).
  const sessionClient = useMatrixClient();
  useEffect(() => {
    const client = getClient();
    if (!roomId || isVoice || !client) return;
    const stop = followRoom(client, roomId);
    const stopMembers = followRoomMembers(client, roomId);
    try {
      reloadRoomMessages(client, roomId);
    } catch (e) {
      console.error('Failed to load room messages:', e);
    }
    return () => {
      stop();
      stopMembers();
    };
  }, [roomId, isVoice, sessionClient]);
}
