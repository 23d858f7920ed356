// The room model's side of the shell's rooms slot: spaces for the rail, the
// selections and room names, read from RoomStore. The open thread belongs to
// the conversation view, which has none to offer yet.

import { useMemo } from 'react';
import { provideRoomsLink, type RoomsLink } from '@/shell/slots/rooms';
import { useRoomStore } from './room-store';
import { spaceTiles } from './logic/space-tiles';

export const roomStoreLink: RoomsLink = {
  useSpaceTiles() {
    const rooms = useRoomStore((s) => s.rooms);
    const hidden = useRoomStore((s) => s.hiddenSpaceIds);
    return useMemo(() => spaceTiles(rooms, hidden), [rooms, hidden]);
  },
  useSelectedSpaceId: () => useRoomStore((s) => s.selectedSpaceId),
  useSelectedRoomId: () => useRoomStore((s) => s.selectedRoomId),
  useActiveThreadId: () => null,
  useRoomName: (roomId) => useRoomStore((s) => (roomId ? s.rooms.get(roomId)?.name : undefined)),
  selectSpace: (spaceId) => useRoomStore.getState().selectSpace(spaceId),
  selectRoom: (roomId) => useRoomStore.getState().selectRoom(roomId),
  closeThread: () => {},
};

/** Plugs RoomStore into the shell; call before the first render. */
export function provideRoomStoreLink(): void {
  provideRoomsLink(roomStoreLink);
}
