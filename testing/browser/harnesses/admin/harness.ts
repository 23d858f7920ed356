// The real page, with what an administration test needs to reach beyond the
// interface: opening a dialog on a chosen room or space, and the stores.
import { useRoomStore } from '@/sync/room-store';
import { useUiStore } from '@/shell/stores/ui-store';
import '@/app/main';

const harness = {
  hasRoom: (roomId: string) => useRoomStore.getState().rooms.has(roomId),
  openRoomSettings: (roomId: string) => {
    useRoomStore.getState().selectRoom(roomId);
    useUiStore.getState().openModal('roomSettings');
  },
  openSpaceSettings: (spaceId: string) => {
    useRoomStore.getState().selectSpace(spaceId);
    useUiStore.getState().openModal('spaceSettings');
  },
  openModal: (id: string) => useUiStore.getState().openModal(id),
  closeModal: () => useUiStore.getState().closeModal(),
  activeModal: () => useUiStore.getState().activeModal,
  selectedSpace: () => useRoomStore.getState().selectedSpaceId,
  roleColors: (spaceId: string) => useRoomStore.getState().roleColors[spaceId] ?? null,
};

export type AdminHarness = typeof harness;
(window as unknown as { __admin: AdminHarness }).__admin = harness;
