// The real page, with what a navigation test needs to reach beyond the
// interface: the stores the views read and the session client.
import { getClient } from '@/session/matrix-client';
import { useRoomStore } from '@/sync/room-store';
import { useCategoryStore } from '@/sync/category-store';
import { useMemberStore } from '@/sync/member-store';
import { usePresenceStore } from '@/sync/presence-store';
import { useUiStore } from '@/shell/stores/ui-store';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { openProfileCard } from '@/navigation/profile-card-store';
import { memberListItems } from '@/navigation/logic/member-list';
import { loadRoomMembers } from '@/conversation/loaders';
import { RoomState, type MatrixEvent } from 'matrix-js-sdk';
import '@/app/main';

function client() {
  const c = getClient();
  if (!c) throw new Error('no session client');
  return c;
}

const harness = {
  selectSpace: (spaceId: string | null) => useRoomStore.getState().selectSpace(spaceId),
  selectRoom: (roomId: string | null) => useRoomStore.getState().selectRoom(roomId),
  selectedRoom: () => useRoomStore.getState().selectedRoomId,
  selectedSpace: () => useRoomStore.getState().selectedSpaceId,
  rooms: () => [...useRoomStore.getState().rooms.keys()],
  unread: (roomId: string) => useRoomStore.getState().rooms.get(roomId)?.unreadCount,
  levelOf: (roomId: string, userId: string) =>
    (client().getRoom(roomId)?.currentState.getStateEvents('m.room.power_levels', '')?.getContent().users as Record<string, unknown> | undefined)?.[
      userId
    ],
  myLevel: (roomId: string) => useRoomStore.getState().rooms.get(roomId)?.myPowerLevel,
  categories: (spaceId: string) => useCategoryStore.getState().categoriesBySpace[spaceId] ?? null,
  sectionOrder: (spaceId: string) => useCategoryStore.getState().sectionOrderBySpace[spaceId] ?? null,
  members: (roomId: string) => useMemberStore.getState().membersByRoom.get(roomId)?.length ?? 0,
  /** The user id of the last row of the member list. */
  lastListed: (roomId: string) => {
    const items = memberListItems(useMemberStore.getState().membersByRoom.get(roomId) ?? [], 'en');
    const last = items.at(-1);
    return last?.kind === 'member' ? last.member.userId : null;
  },
  showMembers: () => {
    if (!useUiStore.getState().showMemberSidebar) useUiStore.getState().toggleMemberSidebar();
  },
  activeModal: () => useUiStore.getState().activeModal,
  setReadReceipts: (on: boolean) => useSettingsStore.getState().setSendReadReceipts(on),
  setLanguage: (language: 'de' | 'en') => useSettingsStore.getState().setLanguage(language),
  /** Sets a user's presence as a sync would. */
  setPresence: (userId: string, presence: 'online' | 'unavailable' | 'offline') =>
    usePresenceStore.getState().setPresence(userId, { userId, presence, lastActiveAgo: null, statusMsg: null }),
  /** Opens the profile card of a user anchored at an element of the page. */
  openCard: (userId: string, selector: string) =>
    openProfileCard({ userId, displayName: userId, avatarUrl: null, mxcAvatarUrl: null, anchorEl: document.querySelector<HTMLElement>(selector)! }),
  directRooms: () =>
    client()
      .getAccountData('m.direct' as never)
      ?.getContent() ?? null,
  /** Forgets the local copy of "m.direct", as a client that never saw it. */
  dropLocalDirect: () => {
    (client().store as unknown as { accountData: Map<string, unknown> }).accountData.delete('m.direct');
  },
  userId: () => client().getUserId(),
  /** Timings for the member-list benchmark, in milliseconds. */
  bench: {
    /** The library's processing of the room's member list: its member events read into a fresh room state. */
    library(roomId: string): number {
      const room = client().getRoom(roomId)!;
      const events: MatrixEvent[] = room.currentState.getStateEvents('m.room.member');
      const t0 = performance.now();
      const state = new RoomState(roomId);
      state.setStateEvents(events);
      state.getJoinedMemberCount();
      return performance.now() - t0;
    },
    /**
     * Forgets the room's member list, as before the room was first opened: the
     * list is dropped and the member sidebar drawn anew, so that nothing it
     * kept from the last list (the order of names) serves the next one.
     */
    async forget(roomId: string): Promise<void> {
      const frame = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const lists = new Map(useMemberStore.getState().membersByRoom);
      lists.delete(roomId);
      useMemberStore.setState({ membersByRoom: lists });
      useUiStore.getState().toggleMemberSidebar();
      await frame();
      useUiStore.getState().toggleMemberSidebar();
      await frame();
    },
    /** `loadRoomMembers` and the member list's render that follows. */
    async load(roomId: string): Promise<{ load: number; total: number; rows: number }> {
      const t0 = performance.now();
      loadRoomMembers(client(), roomId);
      const t1 = performance.now();
      // React draws a store change in a microtask; the layout that follows is forced and counted.
      for (let i = 0; i < 3; i++) await new Promise<void>((r) => queueMicrotask(r));
      void document.querySelector<HTMLElement>('[data-member-scroller]')?.offsetHeight;
      const t2 = performance.now();
      return { load: t1 - t0, total: t2 - t0, rows: document.querySelectorAll('[data-member]').length };
    },
  },
};

export type NavigationHarness = typeof harness;
(window as unknown as { __nav: NavigationHarness }).__nav = harness;
