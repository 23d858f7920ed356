// What later areas use of the navigation area.
export { openDirectMessage } from './direct-message';
export { openProfileCard, type ProfileCardTarget } from './profile-card-store';
export { UserProfilePopover } from './views/profile-card';
export { useChannelDragAndDrop, type ChannelDragController } from './views/use-channel-drag';
export { useStoredChannelOrder, useChannelOrderStore } from './channel-order-store';
export { sortByStoredOrder } from './logic/channel-order';
