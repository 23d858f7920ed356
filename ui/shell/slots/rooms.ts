// What the layouts need to know of rooms and spaces. The room model plugs its
// accessors in here; until then there are no spaces and nothing is selected.
import { Slot } from './registry';

export interface SpaceTile {
  id: string;
  name: string;
  avatarUrl: string | null;
  /** The space's picture as a content URI, shown through the media loader. */
  mxcAvatarUrl: string | null;
}

export interface RoomsLink {
  /** Joined spaces that are not hidden, in the room list's order. */
  useSpaceTiles(): readonly SpaceTile[];
  useSelectedSpaceId(): string | null;
  useSelectedRoomId(): string | null;
  /** The open thread's root event id. */
  useActiveThreadId(): string | null;
  /** The name of a room or space in the room list, or undefined. */
  useRoomName(roomId: string | null): string | undefined;
  selectSpace(spaceId: string | null): void;
  selectRoom(roomId: string | null): void;
  /** Closes the open thread (the mobile back button on the thread screen). */
  closeThread(): void;
}

const noSpaces: readonly SpaceTile[] = [];

const empty: RoomsLink = {
  useSpaceTiles: () => noSpaces,
  useSelectedSpaceId: () => null,
  useSelectedRoomId: () => null,
  useActiveThreadId: () => null,
  useRoomName: () => undefined,
  selectSpace: () => {},
  selectRoom: () => {},
  closeThread: () => {},
};

const slot = new Slot<RoomsLink>('rooms');

/** Must be called before the first render; a second call throws. */
export function provideRoomsLink(next: RoomsLink): void {
  slot.provide(next);
}

export function roomsLink(): RoomsLink {
  return slot.get() ?? empty;
}
