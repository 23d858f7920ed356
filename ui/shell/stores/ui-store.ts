// Transient interface state shared by views of several subsystems.
import { create } from 'zustand';

export type ModalId =
  'createRoom' | 'createSpace' | 'roomSettings' | 'spaceSettings' | 'leaveRoom' | 'createDm' | 'userSettings' | 'settings' | (string & {});

export interface RoomMenu {
  roomId: string;
  x: number;
  y: number;
}
export interface SpaceMenu {
  spaceId: string;
  x: number;
  y: number;
}
export interface MessageMenu {
  messageId: string;
  roomId: string;
  x: number;
  y: number;
}
export interface JumpTarget {
  roomId: string;
  eventId: string;
}

interface UiFields {
  showMemberSidebar: boolean;
  activeModal: ModalId | null;
  contextMenu: RoomMenu | null;
  spaceContextMenu: SpaceMenu | null;
  showGlobalSearch: boolean;
  messageContextMenu: MessageMenu | null;
  jumpToMessage: JumpTarget | null;
}

export interface UiState extends UiFields {
  toggleMemberSidebar(): void;
  openModal(id: ModalId): void;
  closeModal(): void;
  openContextMenu(roomId: string, x: number, y: number): void;
  closeContextMenu(): void;
  openSpaceContextMenu(spaceId: string, x: number, y: number): void;
  closeSpaceContextMenu(): void;
  openMessageContextMenu(messageId: string, roomId: string, x: number, y: number): void;
  closeMessageContextMenu(): void;
  toggleGlobalSearch(): void;
  closeGlobalSearch(): void;
  setJumpToMessage(target: JumpTarget | null): void;
  openMediaBrowser(): void;
  resetState(): void;
}

const initial: UiFields = {
  showMemberSidebar: false,
  activeModal: null,
  contextMenu: null,
  spaceContextMenu: null,
  showGlobalSearch: false,
  messageContextMenu: null,
  jumpToMessage: null,
};

// The media browser lives in a later subsystem; it connects its opener here.
let mediaBrowserOpener: (() => void) | null = null;

export function connectMediaBrowser(open: () => void): void {
  mediaBrowserOpener = open;
}

export const useUiStore = create<UiState>()((set) => ({
  ...initial,
  toggleMemberSidebar: () => set((s) => ({ showMemberSidebar: !s.showMemberSidebar })),
  openModal: (activeModal) => set({ activeModal }),
  closeModal: () => set({ activeModal: null, contextMenu: null, spaceContextMenu: null }),
  openContextMenu: (roomId, x, y) => set({ contextMenu: { roomId, x, y } }),
  closeContextMenu: () => set({ contextMenu: null }),
  openSpaceContextMenu: (spaceId, x, y) => set({ spaceContextMenu: { spaceId, x, y } }),
  closeSpaceContextMenu: () => set({ spaceContextMenu: null }),
  openMessageContextMenu: (messageId, roomId, x, y) => set({ messageContextMenu: { messageId, roomId, x, y } }),
  closeMessageContextMenu: () => set({ messageContextMenu: null }),
  toggleGlobalSearch: () => set((s) => ({ showGlobalSearch: !s.showGlobalSearch })),
  closeGlobalSearch: () => set({ showGlobalSearch: false }),
  setJumpToMessage: (jumpToMessage) => set({ jumpToMessage }),
  openMediaBrowser: () => mediaBrowserOpener?.(),
  resetState: () => set({ ...initial }),
}));
