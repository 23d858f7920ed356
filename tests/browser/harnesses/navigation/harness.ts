// The real page, with what a navigation test needs to reach beyond the
// interface: the stores the views read and the session client.
import { getClient } from '@/session/matrix-client';
import { useRoomStore } from '@/sync/room-store';
import { useCategoryStore } from '@/sync/category-store';
import { useMemberStore } from '@/navigation/member-store';
import { useUiStore } from '@/shell/stores/ui-store';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { openProfileCard } from '@/navigation/profile-card-store';
import { memberListItems } from '@/navigation/logic/member-list';
import '@/shell/main';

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
};

export type NavigationHarness = typeof harness;
(window as unknown as { __nav: NavigationHarness }).__nav = harness;
