// MemberStore: the joined members of each room with their power levels.

import { create } from 'zustand';
import type { RoomMember } from './types';

export interface MemberStoreState {
  membersByRoom: ReadonlyMap<string, readonly RoomMember[]>;
  setMembers(roomId: string, members: readonly RoomMember[]): void;
  updateMemberPowerLevel(roomId: string, userId: string, level: number): void;
  resetState(): void;
}

// A copy at another level that stays what the member was: a loaded member
// reads its picture on demand, through accessors that a spread would drop.
function withLevel(member: RoomMember, level: number): RoomMember {
  return Object.assign(Object.create(Object.getPrototypeOf(member) as object) as RoomMember, member, { powerLevel: level });
}

export const useMemberStore = create<MemberStoreState>()((set, get) => ({
  membersByRoom: new Map(),

  setMembers: (roomId, members) => set({ membersByRoom: new Map(get().membersByRoom).set(roomId, members) }),

  updateMemberPowerLevel: (roomId, userId, level) => {
    const lists = get().membersByRoom;
    const list = lists.get(roomId);
    if (!list) return;
    set({
      membersByRoom: new Map(lists).set(
        roomId,
        list.map((m) => (m.userId === userId ? withLevel(m, level) : m)),
      ),
    });
  },

  resetState: () => set({ membersByRoom: new Map() }),
}));
