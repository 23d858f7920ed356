// The open thread follows its room: a timeline event of the thread (a reply,
// or the root itself) arriving or being decrypted, or an own reply taken by
// the server, loads the thread's list again. Loads that overlap are
// harmless: the newest one wins.

import { EventStatus, MatrixEventEvent, RoomEvent, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import { loadThreadMessages } from './loaders';

function belongs(event: MatrixEvent, rootId: string): boolean {
  try {
    return event.getId() === rootId || event.threadRootId === rootId;
  } catch {
    return false;
  }
}

/** Reloads the thread whenever one of its events arrives, until the returned function is called. */
export function followThread(client: MatrixClient, roomId: string, rootId: string): () => void {
  let scheduled = false;
  const reload = () => {
    if (scheduled) return;
    scheduled = true;
    // One load for the events that one sync step brings.
    queueMicrotask(() => {
      scheduled = false;
      void loadThreadMessages(client, roomId, rootId);
    });
  };
  const onTimeline = (event: MatrixEvent, room: Room | undefined) => {
    if (room?.roomId === roomId && belongs(event, rootId)) reload();
  };
  const onDecrypted = (event: MatrixEvent) => {
    if (event.getRoomId() === roomId && belongs(event, rootId)) reload();
  };
  // An own reply that the server has just taken (sent from the offline queue,
  // say) is in the thread's list before the sync brings it back.
  const onLocalEcho = (event: MatrixEvent, room: Room) => {
    if (room?.roomId === roomId && event.status === EventStatus.SENT && belongs(event, rootId)) reload();
  };
  client.on(RoomEvent.Timeline, onTimeline);
  client.on(RoomEvent.LocalEchoUpdated, onLocalEcho);
  client.on(MatrixEventEvent.Decrypted, onDecrypted);
  return () => {
    client.off(RoomEvent.Timeline, onTimeline);
    client.off(RoomEvent.LocalEchoUpdated, onLocalEcho);
    client.off(MatrixEventEvent.Decrypted, onDecrypted);
  };
}
