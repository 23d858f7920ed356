// Whether a message mapped again is the same as before, so the list can keep
// the old object and rows drawn from it need not redraw.
import type { ChatMessage, ReactionSummary, ReplyPreview } from '../types';

function sameReply(a: ReplyPreview | null, b: ReplyPreview | null): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.senderId === b.senderId && a.senderName === b.senderName && a.body === b.body && a.status === b.status;
}

function sameReactions(a: readonly ReactionSummary[], b: readonly ReactionSummary[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    const x = a[i];
    const y = b[i];
    if (x.key !== y.key || x.count !== y.count || x.userIds.length !== y.userIds.length) return false;
    for (let j = 0; j < x.userIds.length; j++) if (x.userIds[j] !== y.userIds[j]) return false;
  }
  return true;
}

function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null) return false;
  try {
    return JSON.stringify(a) === JSON.stringify(b);
  } catch {
    return false;
  }
}

const PLAIN_FIELDS = [
  'eventId',
  'roomId',
  'senderId',
  'senderName',
  'senderAvatar',
  'senderMxcAvatar',
  'body',
  'formattedBody',
  'timestamp',
  'type',
  'isEncrypted',
  'isDecryptionFailure',
  'isEdited',
  'isRedacted',
  'url',
  'geoUri',
  'threadRootId',
  'threadReplyCount',
  'threadLastReplyTs',
  'contentHash',
  'isPending',
] as const satisfies readonly (keyof ChatMessage)[];

export function sameMessage(a: ChatMessage, b: ChatMessage): boolean {
  if (a === b) return true;
  for (const f of PLAIN_FIELDS) if (a[f] !== b[f]) return false;
  return sameReply(a.replyToEvent, b.replyToEvent) && sameReactions(a.reactions, b.reactions) && sameJson(a.info, b.info) && sameJson(a.file, b.file);
}

/** Whether two lists hold the same message objects in the same order. */
export function sameList<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
