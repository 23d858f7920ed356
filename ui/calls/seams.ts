// The calls that this area's unit tests replace in one place: the session
// client, the thumbnail address and the conversation views a voice channel
// shows.

export { getClient } from '@/session';

// --- media (ui/media) ----------------------------------------------------------

export { mxcToThumbnailUrl } from '@/media';

// --- conversation (ui/conversation) --------------------------------------------

export { reloadRoomMessages } from '@/conversation';
export { followRoom } from '@/conversation';
export { MessageTimeline } from '@/conversation';
export { TypingIndicator } from '@/conversation';

// --- composer (ui/composer) ------------------------------------------------------

export { MessageComposer } from '@/composer';
