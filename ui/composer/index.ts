// ui/composer — the message input: replies, edits, drafts, the offline
// queue, the emoji picker, slash commands, uploads, live location and map
// tiles.
//
// Its public face: later areas import only this module and './types'. The
// map tile's module is loaded on first use; only its lazy wrapper and its
// types are exported here.

export { MessageComposer } from './views/message-composer';
export { EmojiPicker, type EmojiPickerProps } from './views/emoji-picker';
export { CustomEmojiImage } from './views/custom-emoji-image';
export { startReply, startEdit } from './composer-store';
export { parseGeoUri } from './logic/geo';
export { stripReplyFallback } from './logic/content';
export { outboxSend, sendFailureText } from './outbox';
export type { TargetMessage } from './types';
export { LazyMapTile } from './views/lazy-map-tile';
export type { MapTileProps, MapMarker } from './views/map-tile';
export type { ThreadTarget } from './types';
export { useComposerStore } from './composer-store';
