// The room model's side of the shell's rooms slot: spaces for the rail, the
// selections and room names, read from RoomStore. The open thread belongs to
// the conversation view, which plugs it in through `provideThreadLink`.

import { useMemo } from 'react';
import { provideRoomsLink, type RoomsLink } from '@/shell/slots/rooms';
import { Slot } from '@/shell/slots/registry';
import { useRoomStore } from './room-store';
import { spaceTiles } from './logic/space-tiles';

/** The open thread, as the conversation view holds it. */
export interface ThreadLink {
  useActiveThreadId(): string | null;
  closeThread(): void;
}

const threadLink = new Slot<ThreadLink>('thread');
// Without the conversation view (a page that leaves it out) no thread is open.
const NO_THREAD: ThreadLink = { useActiveThreadId: () => null, closeThread: () => {} };
const threads = () => threadLink.get() ?? NO_THREAD;

/** Plugs the conversation view's open thread in; call before the first render. A second call throws. */
export function provideThreadLink(link: ThreadLink): void {
  threadLink.provide(link);
}

export const roomStoreLink: RoomsLink = {
  useSpaceTiles() {
    const rooms = useRoomStore((s) => s.rooms);
    const hidden = useRoomStore((s) => s.hiddenSpaceIds);
    return useMemo(() => spaceTiles(rooms, hidden), [rooms, hidden]);
  },
  useSelectedSpaceId: () => useRoomStore((s) => s.selectedSpaceId),
  useSelectedRoomId: () => useRoomStore((s) => s.selectedRoomId),
  useActiveThreadId: () => threads().useActiveThreadId(),
  useRoomName: (roomId) => useRoomStore((s) => (roomId ? s.rooms.get(roomId)?.name : undefined)),
  selectSpace: (spaceId) => useRoomStore.getState().selectSpace(spaceId),
  selectRoom: (roomId) => useRoomStore.getState().selectRoom(roomId),
  closeThread: () => threads().closeThread(),
};

/** Plugs RoomStore into the shell; call before the first render. */
export function provideRoomStoreLink(): void {
  provideRoomsLink(roomStoreLink);
}
