// The dialog of each modal id, each in its own module, fetched the first time
// its id is opened. The settings page ("settings") is not listed: it is the
// view that fills the settings page's slot, lazily loaded by its own area.
import type { ModalLoader } from './types';

export const modalModules: Readonly<Record<string, ModalLoader>> = {
  roomSettings: () => import('./dialogs/room-settings-modal').then((m) => m.RoomSettingsModal),
  spaceSettings: () => import('./dialogs/space-settings-modal').then((m) => m.SpaceSettingsModal),
  createRoom: () => import('./dialogs/create-room-modal').then((m) => m.CreateRoomModal),
  createSpace: () => import('./dialogs/create-space-modal').then((m) => m.CreateSpaceModal),
  createDm: () => import('./dialogs/create-dm-modal').then((m) => m.CreateDmModal),
  leaveRoom: () => import('./dialogs/leave-room-modal').then((m) => m.LeaveRoomModal),
  userSettings: () => import('./dialogs/user-settings-modal').then((m) => m.UserSettingsModal),
};
