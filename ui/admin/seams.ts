// Every call the administration dialogs make into an earlier area goes
// through this file, so each neighbour is wired in one place.

// --- shell (ui/shell) -----------------------------------------------------------

export { useUiStore } from '@/shell/stores/ui-store';
export { providedPanel } from '@/shell/slots/panels';
export { DialogFooter, Modal } from '@/shell/primitives/modal';
export { ThemedSelect, type SelectOption } from '@/shell/primitives/themed-select';
export { Avatar } from '@/shell/primitives/avatar';

// --- session (ui/session) -------------------------------------------------------

export { getClient } from '@/session';
export { useAuthStore } from '@/session';

// --- sync (ui/sync) -------------------------------------------------------------

export { useRoomStore } from '@/sync';
export { useEmojiPackStore, ROOM_EMOTES_EVENT_TYPE } from '@/sync';
export { useBridgeStore, BRIDGE_PROTOCOLS } from '@/sync';
export { getStateEvent, sendStateEvent } from '@/sync';
export type { RoomSummary, BridgeInfo, CustomEmoji } from '@/sync/types';

// --- media (ui/media) -----------------------------------------------------------

export { mxcToThumbnailUrl } from '@/media';
export { useMxcThumbnail } from '@/media';
export { uploadMedia } from '@/media';

// --- navigation (ui/navigation: member list) -----------------------------------

export { itemOffsets, visibleRange } from '@/navigation';

// --- composer (ui/composer: emoji picker) ---------------------------------------

export { EmojiPicker } from '@/composer';

// --- conversation (ui/conversation: member loading) -----------------------------

export { followRoomMembers, loadRoomMembers } from '@/conversation';

// --- sync (ui/sync: members, power levels and roles) ----------------------------

export type { RoomMember } from '@/sync/types';
export { useMemberStore } from '@/sync';
export { userPowerLevel, statePowerLevel } from '@/sync';
export {
  allRoles,
  roleForPowerLevel,
  powerLevelForRole,
  roleColor,
  customRoleColor,
  ROLE_COLOR_PALETTE,
  POWER_LEVEL_OWNER,
  POWER_LEVEL_ADMIN,
  POWER_LEVEL_MODERATOR,
  POWER_LEVEL_MEMBER,
} from '@/sync';

// --- create, leave and quick profile dialogs ------------------------------------

export { useCategoryStore } from '@/sync';
export { searchUserDirectory } from '@/sync';
// The direct-message opener: reuse of a direct room, or a new one recorded in "m.direct".
export { openDirectMessage } from '@/navigation';
export { ToggleRow } from '@/settings';
// The own profile's editing, shared with the settings' profile tab.
export { useProfileEditor } from '@/settings';
// The own-device check and the request to the user's other devices (the verification dialog takes it over).
export { checkOwnDeviceVerified, requestOwnUserVerification, useDeviceVerificationStore } from '@/encryption';
