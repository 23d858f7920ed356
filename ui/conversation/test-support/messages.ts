// ChatMessage records for tests that do not need the Matrix client library.
import type { ChatMessage } from '../types';

export function chatMessage(eventId: string, extra: Partial<ChatMessage> = {}): ChatMessage {
  return {
    eventId,
    roomId: '!room:hs.test',
    senderId: '@alice:hs.test',
    senderName: 'Alice',
    senderAvatar: null,
    senderMxcAvatar: null,
    body: 'ok',
    formattedBody: null,
    timestamp: 1_000,
    type: 'm.text',
    isEncrypted: false,
    isDecryptionFailure: false,
    isEdited: false,
    isRedacted: false,
    replyToEvent: null,
    reactions: [],
    url: null,
    geoUri: null,
    info: null,
    file: null,
    threadRootId: null,
    threadReplyCount: 0,
    threadLastReplyTs: null,
    ...extra,
  };
}
