// ui/navigation — the space rail, the channel list with its drag ordering,
// the member list, the user panel, the profile card and the quick switcher.
//
// Its public face: later areas import only this module. The slots that later
// areas fill (call controls and voice occupancy, staff status, "Mark as
// Read") are in seams.ts and are re-exported here, with the contract types
// they declare.

export { openDirectMessage } from './direct-message';
export { openProfileCard, type ProfileCardTarget } from './profile-card-store';
export { UserProfilePopover } from './views/profile-card';
export { useChannelDragAndDrop, type ChannelDragController } from './views/use-channel-drag';
export { useStoredChannelOrder, useChannelOrderStore } from './channel-order-store';
export { sortByStoredOrder } from './logic/channel-order';
export { itemOffsets, visibleRange } from './logic/member-list';
export { ChannelItem } from './views/sidebar-items';
export { provideCallControls, type ConnectionState, type CallParticipant, provideMarkRead, provideStaffLink, type StaffStatus } from './seams';
export { UserPanel } from './views/user-panel';
