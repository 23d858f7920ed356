// ui/sync — the room model that follows sync: rooms, spaces and their
// sections, members, presence, power levels and roles, emoji packs, bridges,
// notifications.
//
// Its public face: later areas import only this module and './types'. The
// slots that later areas fill (media, voice occupancy, verification, the open
// thread) are in seams.ts and rooms-link.ts and are re-exported here.

export { useEmojiPackStore, ROOM_EMOTES_EVENT_TYPE, usablePacksOf } from './emoji-pack-store';
export { useMemberStore } from './member-store';
export { useRoomStore } from './room-store';
export { noteRoomRead } from './sync-pass';
export { useDmPartner, readDmPartner, type DmPartner } from './dm-partner';
export { useCategoryStore, categoriesEventId } from './category-store';
export { statePowerLevel, userPowerLevel, powerLevelOf } from './logic/power-levels';
export {
  POWER_LEVEL_ADMIN,
  POWER_LEVEL_MODERATOR,
  POWER_LEVEL_OWNER,
  allRoles,
  roleForPowerLevel,
  powerLevelForRole,
  roleColor,
  customRoleColor,
  ROLE_COLOR_PALETTE,
  POWER_LEVEL_MEMBER,
} from './logic/roles';
export { useBridgeStore, BRIDGE_PROTOCOLS } from './bridge-store';
export { getStateEvent, sendStateEvent, searchUserDirectory, sendRoomMessage, sendReaction, searchRoomEvents } from './event-helpers';
export { provideVoiceTracking, checkOwnDeviceVerified, provideVerificationLink, provideMediaLink } from './seams';
export { provideRoomStoreLink, provideThreadLink } from './rooms-link';
export { usePresenceStore } from './presence-store';
export { normalizeSectionOrder, newCategoryId } from './logic/section-order';
export { useChannelPrefsStore } from './channel-prefs-store';
export { playNotificationSound } from './notifications';
