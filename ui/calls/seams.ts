// Every call this area makes into an area that is not built yet goes through
// this file, so each neighbour is wired in one place. Entries marked
// "stand-in" keep calls working until their owner lands; re-point them to the
// real module (named on each line) when it does.

export { getClient } from '@/session/matrix-client';

// --- media (ui/media) ----------------------------------------------------------

// Stand-in for `mxcToThumbnailUrl` of ui/media: the authenticated 96×96 thumbnail URL.
export { mxcToThumbnailUrl } from '@/sync/seams';

// --- conversation (ui/conversation) --------------------------------------------

export { reloadRoomMessages } from '@/conversation/loaders';
export { followRoom } from '@/conversation/live-feed';
export { MessageTimeline } from '@/conversation/views/message-timeline';
export { TypingIndicator } from '@/conversation/views/typing-indicator';

// --- composer (ui/composer) ------------------------------------------------------

export { MessageComposer } from '@/composer';
