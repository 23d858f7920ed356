// ui/conversation — the timeline, message rendering, reactions, the context
// menu, the chat header, threads, search and the media browser.
//
// Its public face: later areas import only this module and './types'. The
// voice channel pane's slot (filled by ui/calls) is in seams.ts and is
// re-exported here. The media browser's module is loaded on first use and is
// never exported here.

export { expectPowerLevel, followRoomMembers, loadRoomMembers, reloadRoomMessages } from './loaders';
export { voiceChannelView, provideCallLink } from './seams';
export { followRoom } from './live-feed';
export { MessageTimeline } from './views/message-timeline';
export { TypingIndicator } from './views/typing-indicator';
