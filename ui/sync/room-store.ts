// RoomStore: the interface's list of rooms, the selections and the sync state.
// Actions replace every map and list they change, so subscribers see new objects.

import { create } from 'zustand';
import type { RoomSummary, SyncState } from './types';

/** Room id → summary, in the client's room order. */
export type RoomMap = ReadonlyMap<string, RoomSummary>;

export interface RoomStoreState {
  rooms: RoomMap;
  selectedSpaceId: string | null;
  selectedRoomId: string | null;
  hiddenSpaceIds: string[];
  syncState: SyncState;
  roleColors: Record<string, Record<string, string>>;

  setRooms(rooms: RoomMap): void;
  updateRoom(roomId: string, patch: Partial<RoomSummary>): void;
  removeRoom(roomId: string): void;
  /** The user left the room: the selections naming it and its role colours go; its summary stays the rebuild's. */
  forgetSelections(roomId: string): void;
  selectSpace(spaceId: string | null): void;
  selectRoom(roomId: string | null): void;
  toggleHideSpace(spaceId: string): void;
  setSyncState(state: SyncState): void;
  setRoleColor(spaceId: string, role: string, color: string): void;
  removeRoleColor(spaceId: string, role: string): void;
  getRoleColors(spaceId: string): Record<string, string> | null;
  resetState(): void;
}

const initial = () => ({
  rooms: new Map() as RoomMap,
  selectedSpaceId: null as string | null,
  selectedRoomId: null as string | null,
  hiddenSpaceIds: [] as string[],
  syncState: 'STOPPED' as SyncState,
  roleColors: {} as Record<string, Record<string, string>>,
});

function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  const copy = { ...map };
  delete copy[key];
  return copy;
}

export const useRoomStore = create<RoomStoreState>()((set, get) => ({
  ...initial(),

  setRooms: (rooms) => set({ rooms }),

  updateRoom: (roomId, patch) => {
    const current = get().rooms.get(roomId);
    if (!current) return;
    set({ rooms: new Map(get().rooms).set(roomId, { ...current, ...patch, roomId }) });
  },

  removeRoom: (roomId) => {
    const s = get();
    const rooms = new Map(s.rooms);
    rooms.delete(roomId);
    set({
      rooms,
      roleColors: roomId in s.roleColors ? without(s.roleColors, roomId) : s.roleColors,
      selectedRoomId: s.selectedRoomId === roomId ? null : s.selectedRoomId,
      selectedSpaceId: s.selectedSpaceId === roomId ? null : s.selectedSpaceId,
    });
  },

  forgetSelections: (roomId) => {
    const s = get();
    if (!(roomId in s.roleColors) && s.selectedRoomId !== roomId && s.selectedSpaceId !== roomId) return;
    set({
      roleColors: roomId in s.roleColors ? without(s.roleColors, roomId) : s.roleColors,
      selectedRoomId: s.selectedRoomId === roomId ? null : s.selectedRoomId,
      selectedSpaceId: s.selectedSpaceId === roomId ? null : s.selectedSpaceId,
    });
  },

  selectSpace: (spaceId) => set({ selectedSpaceId: spaceId, selectedRoomId: null }),
  selectRoom: (roomId) => set({ selectedRoomId: roomId }),

  toggleHideSpace: (spaceId) => {
    const hidden = get().hiddenSpaceIds;
    set({ hiddenSpaceIds: hidden.includes(spaceId) ? hidden.filter((id) => id !== spaceId) : [...hidden, spaceId] });
  },

  // Every sync pass sets "PREPARED": subscribers hear of it only when it changes.
  setSyncState: (syncState) => {
    if (get().syncState !== syncState) set({ syncState });
  },

  setRoleColor: (spaceId, role, color) => {
    const all = get().roleColors;
    set({ roleColors: { ...all, [spaceId]: { ...(all[spaceId] ?? {}), [role]: color } } });
  },

  removeRoleColor: (spaceId, role) => {
    const all = get().roleColors;
    const colors = all[spaceId];
    if (!colors) return;
    set({ roleColors: { ...all, [spaceId]: without(colors, role) } });
  },

  getRoleColors: (spaceId) => get().roleColors[spaceId] ?? null,

  resetState: () => set(initial()),
}));
