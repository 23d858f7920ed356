// What later areas use of the composer.
export { MessageComposer } from './views/message-composer';
export { EmojiPicker, type EmojiPickerProps } from './views/emoji-picker';
export { CustomEmojiImage } from './views/custom-emoji-image';
export { startReply, startEdit } from './composer-store';
export { provideUpdateRow } from './seams';
export { parseGeoUri } from './logic/geo';
export type { TargetMessage } from './types';
export { LazyMapTile } from './views/lazy-map-tile';
export type { MapTileProps, MapMarker } from './views/map-tile';
export type { ThreadTarget } from './types';
