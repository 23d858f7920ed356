// The real page, with what a composer test needs beyond the interface: the
// room selection (the space rail is not built yet), the reply and edit
// targets the message actions would set, and the offline queue.
import { useRoomStore } from '@/sync/room-store';
import { useMessageStore } from '@/conversation/message-store';
import { useOfflineQueueStore } from '@/composer/offline-queue-store';
import { startEdit, startReply } from '@/composer';
import { useAuthStore } from '@/session/auth-store';
import { getClient } from '@/session/matrix-client';
import '@/app/main';

function message(roomId: string, eventId: string) {
  const m = useMessageStore
    .getState()
    .messagesByRoom.get(roomId)
    ?.find((x) => x.eventId === eventId);
  if (!m) throw new Error(`no row ${eventId}`);
  return m;
}

const harness = {
  selectRoom: (roomId: string | null) => useRoomStore.getState().selectRoom(roomId),
  rooms: () => [...useRoomStore.getState().rooms.keys()],
  row: (roomId: string, eventId: string) => {
    const m = useMessageStore
      .getState()
      .messagesByRoom.get(roomId)
      ?.find((x) => x.eventId === eventId);
    return m ? { body: m.body, isEdited: m.isEdited } : null;
  },
  reply: (roomId: string, eventId: string) => startReply(message(roomId, eventId)),
  edit: (roomId: string, eventId: string) => startEdit(message(roomId, eventId)),
  queue: () => useOfflineQueueStore.getState().queue.map((m) => ({ id: m.id, kind: m.payload.kind })),
  logout: () => useAuthStore.getState().logout(),
  /** Events of the room the library still holds as unsent. */
  unsent: (roomId: string) =>
    getClient()
      ?.getRoom(roomId)
      ?.getLiveTimeline()
      .getEvents()
      .filter((e) => e.status === 'not_sent').length ?? 0,
};

export type ComposerHarness = typeof harness;
(window as unknown as { __comp: ComposerHarness }).__comp = harness;
