// The real page, with what the create, leave and profile dialog tests need
// to reach beyond the interface: the stores the dialogs read and write, and
// whether the session client knows a room yet.
import { getClient } from '@/session/matrix-client';
import { useRoomStore } from '@/sync/room-store';
import { useCategoryStore } from '@/sync/category-store';
import { useUiStore } from '@/shell/stores/ui-store';
import { useSettingsStore } from '@/shell/stores/settings-store';
import '@/app/main';

const harness = {
  openModal: (id: string) => useUiStore.getState().openModal(id),
  activeModal: () => useUiStore.getState().activeModal,
  selectSpace: (spaceId: string | null) => useRoomStore.getState().selectSpace(spaceId),
  selectRoom: (roomId: string | null) => useRoomStore.getState().selectRoom(roomId),
  selectedRoom: () => useRoomStore.getState().selectedRoomId,
  selectedSpace: () => useRoomStore.getState().selectedSpaceId,
  /** The client has synced the room and the room list has its summary. */
  knows: (roomId: string) => !!getClient()?.getRoom(roomId) && useRoomStore.getState().rooms.has(roomId),
  hasCategories: (spaceId: string) => (useCategoryStore.getState().categoriesBySpace[spaceId]?.length ?? 0) > 0,
  setLanguage: (language: 'de' | 'en') => useSettingsStore.getState().setLanguage(language),
};

export type AdminHarness = typeof harness;
(window as unknown as { __admin: AdminHarness }).__admin = harness;
