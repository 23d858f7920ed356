// Timeline events as the interface shows them. Everything read from an event
// was written by someone else: `eventToMessage` checks the type of every
// field it takes and never throws.

import { EventStatus, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import type { ChatMessage, ReactionSummary, ReplyPreview } from './types';
import {
  ANNOTATION,
  THREAD,
  asObject,
  attachmentUrl,
  computeContentHash,
  editedContent,
  objectField,
  relationOf,
  stringField,
  timestampOf,
  REPLACE,
  type Json,
} from './logic/content';
import { mxcToThumbnailUrl } from '@/media';
import { shownName } from '@/shell/primitives/name';

const EMPTY: Json = {};

/** The formatted body when it is HTML; any other format is not ours to read, and the plain body shows. */
function htmlBody(content: Json): string | null {
  return content.format === 'org.matrix.custom.html' ? stringField(content, 'formatted_body') : null;
}

/** The event's own (decrypted) content, whatever edits it has. */
function ownContent(event: MatrixEvent): Json {
  return asObject(event.getOriginalContent()) ?? EMPTY;
}

function senderIdOf(event: MatrixEvent): string {
  const sender: unknown = event.getSender();
  return typeof sender === 'string' ? sender : '';
}

function memberName(event: MatrixEvent): string {
  const name: unknown = event.sender?.name;
  return typeof name === 'string' && name.length > 0 ? shownName(name) : '';
}

/** The new content of a replacement that is a valid edit of `target`, else null. */
function validEdit(target: MatrixEvent, candidate: MatrixEvent): Json | null {
  if (candidate.isRedacted() || candidate.getSender() !== target.getSender()) return null;
  const relation = eventRelation(candidate);
  if (relation.relType !== REPLACE || relation.eventId !== target.getId()) return null;
  return editedContent(asObject(candidate.getOriginalContent()));
}

/**
 * The edit the event shows: the newest valid edit among those the room holds
 * for it. An edit is valid when it comes from the event's own sender and
 * carries an object `m.new_content` with a text `body` and `msgtype`; an edit
 * of an edit is never applied. The library's own choice (its newest
 * replacement, whatever it holds) is one candidate among them.
 */
function replacementOf(event: MatrixEvent, room: Room | null): { event: MatrixEvent; content: Json } | null {
  if (event.isRedacted() || isReplacement(event)) return null;
  const id = event.getId();
  if (!id) return null;
  const candidates: MatrixEvent[] = [];
  try {
    candidates.push(...(room?.relations.getChildEventsForEvent(id, REPLACE, 'm.room.message')?.getRelations() ?? []));
  } catch {
    // no aggregation: only the library's choice is left
  }
  const chosen = event.replacingEvent();
  if (chosen) candidates.push(chosen);
  let best: { event: MatrixEvent; content: Json } | null = null;
  for (const candidate of candidates) {
    if (best && timestampOf(candidate.getTs()) < timestampOf(best.event.getTs())) continue;
    const content = validEdit(event, candidate);
    if (content) best = { event: candidate, content };
  }
  return best;
}

/**
 * The content an event shows (its newest valid edit, else its own content);
 * empty for a redacted event.
 */
export function shownContent(event: MatrixEvent, client: MatrixClient): Json {
  if (event.isRedacted()) return EMPTY;
  const roomId = event.getRoomId();
  const room = roomId ? client.getRoom(roomId) : null;
  return replacementOf(event, room)?.content ?? ownContent(event);
}

/** The relation an event carries, in its decrypted or its wire content. */
export function eventRelation(event: MatrixEvent) {
  const own = relationOf(ownContent(event));
  if (own.relType || own.replyToId) return own;
  return relationOf(asObject(event.getWireContent()));
}

/** Edits are not rows of their own: the message they change shows them. */
export function isReplacement(event: MatrixEvent): boolean {
  return eventRelation(event).relType === REPLACE;
}

/**
 * Whether the event is a row of a room's list: a message, or an encrypted
 * event that is not (by its clear relation) an edit or a reaction.
 */
export function isShownMessage(event: MatrixEvent): boolean {
  const type = event.getType();
  if (type !== 'm.room.message' && type !== 'm.room.encrypted') return false;
  const relType = eventRelation(event).relType;
  return relType !== REPLACE && !(type === 'm.room.encrypted' && relType === ANNOTATION);
}

/**
 * Whether decryption failed, as the library says: its failure flag, or a
 * decryption error on the event. The text of the body is never consulted,
 * since any sender can write it.
 */
export function detectDecryptionFailure(event: MatrixEvent): boolean {
  if (event.isDecryptionFailure()) return true;
  const error: unknown = (event as unknown as { error?: unknown }).error;
  const name = asObject(error)?.name;
  return name === 'DecryptionError' || name === 'CryptoError';
}

const MISSING_REPLY: ReplyPreview = { senderId: '', senderName: '', body: '', status: 'missing' };

/**
 * The quote of a reply's target, looked up among the events this room has
 * loaded only: a target of another room, or one not loaded, is "missing" and
 * is never fetched.
 */
function replyPreview(room: Room | null, replyToId: string | null): ReplyPreview | null {
  if (!room || !replyToId) return null;
  try {
    const target = room.findEventById(replyToId);
    if (!target || target.getRoomId() !== room.roomId) return MISSING_REPLY;
    const senderId = senderIdOf(target);
    const deleted = target.isRedacted();
    return {
      senderId,
      senderName: memberName(target) || senderId || 'Unknown',
      body: deleted ? '' : (stringField(ownContent(target), 'body') ?? ''),
      status: deleted ? 'deleted' : 'loaded',
    };
  } catch {
    return MISSING_REPLY;
  }
}

function reactionsOf(room: Room | null, eventId: string): ReactionSummary[] {
  if (!room || !eventId) return [];
  try {
    const groups = room.relations.getChildEventsForEvent(eventId, ANNOTATION, 'm.reaction')?.getSortedAnnotationsByKey();
    if (!groups) return [];
    const out: ReactionSummary[] = [];
    for (const [key, events] of groups) {
      // The library keeps a key whose last reaction was redacted, with no events.
      if (typeof key !== 'string' || key.length === 0 || events.size === 0) continue;
      const userIds: string[] = [];
      for (const e of events) {
        const id = senderIdOf(e);
        if (id) userIds.push(id);
      }
      out.push({ key, count: events.size, userIds });
    }
    return out;
  } catch {
    return [];
  }
}

function threadSummary(room: Room | null, eventId: string): { count: number; lastTs: number | null } {
  if (!room || !eventId) return { count: 0, lastTs: null };
  try {
    const replies = room.relations.getChildEventsForEvent(eventId, THREAD, 'm.room.message')?.getRelations() ?? [];
    const last = replies[replies.length - 1];
    return { count: replies.length, lastTs: last ? timestampOf(last.getTs()) : null };
  } catch {
    return { count: 0, lastTs: null };
  }
}

// A local echo still waiting, being encrypted or being sent; a sent echo
// (confirmed by the server) and a failed or cancelled one are not pending.
const ON_ITS_WAY: ReadonlySet<unknown> = new Set([EventStatus.QUEUED, EventStatus.ENCRYPTING, EventStatus.SENDING]);

function isOnItsWay(event: MatrixEvent): boolean {
  return ON_ITS_WAY.has(event.status);
}

function mapEvent(event: MatrixEvent, client: MatrixClient): ChatMessage {
  const own = ownContent(event);
  const redacted = event.isRedacted();
  const relation = relationOf(own);
  const eventId = event.getId() ?? '';
  const roomId = event.getRoomId() ?? '';
  const room = roomId ? client.getRoom(roomId) : null;
  const replacement = replacementOf(event, room);
  const shown = redacted ? EMPTY : (replacement?.content ?? own);
  const senderId = senderIdOf(event);
  const mxcAvatar = event.sender?.getMxcAvatarUrl() ?? null;
  const threadRootId = relation.relType === THREAD && relation.eventId && relation.eventId !== eventId ? relation.eventId : null;
  const thread = threadSummary(room, eventId);

  const message: ChatMessage = {
    eventId,
    roomId,
    senderId,
    senderName: memberName(event) || senderId || 'Unknown',
    senderAvatar: typeof mxcAvatar === 'string' ? mxcToThumbnailUrl(mxcAvatar, client.getHomeserverUrl()) : null,
    senderMxcAvatar: typeof mxcAvatar === 'string' ? mxcAvatar : null,
    body: redacted ? '' : (stringField(shown, 'body') ?? ''),
    formattedBody: redacted ? null : htmlBody(shown),
    timestamp: timestampOf(event.getTs()),
    type: stringField(shown, 'msgtype') ?? event.getType(),
    isEncrypted: event.isEncrypted(),
    isDecryptionFailure: detectDecryptionFailure(event),
    isEdited: replacement !== null || (relation.relType?.includes('replace') ?? false),
    isRedacted: redacted,
    replyToEvent: replyPreview(room, relation.replyToId),
    reactions: reactionsOf(room, eventId),
    url: redacted ? null : attachmentUrl(shown),
    geoUri: redacted ? null : stringField(shown, 'geo_uri'),
    info: redacted ? null : objectField(shown, 'info'),
    file: redacted ? null : objectField(shown, 'file'),
    threadRootId,
    threadReplyCount: thread.count,
    threadLastReplyTs: thread.lastTs,
  };
  const hash = computeContentHash(own, senderId);
  if (hash !== undefined) message.contentHash = hash;
  if (isOnItsWay(event)) message.isPending = true;
  return message;
}

/** The row of an event whose mapping failed outright: who and when, without content. */
function bareMessage(event: MatrixEvent): ChatMessage {
  const read = <T>(f: () => T, fallback: T): T => {
    try {
      return f() ?? fallback;
    } catch {
      return fallback;
    }
  };
  const senderId = read(() => senderIdOf(event), '');
  return {
    eventId: read(() => event.getId() ?? '', ''),
    roomId: read(() => event.getRoomId() ?? '', ''),
    senderId,
    senderName: senderId || 'Unknown',
    senderAvatar: null,
    senderMxcAvatar: null,
    body: '',
    formattedBody: null,
    timestamp: read(() => timestampOf(event.getTs()), 0),
    type: read(() => event.getType(), 'm.room.message'),
    isEncrypted: read(() => event.isEncrypted(), false),
    isDecryptionFailure: false,
    isEdited: false,
    isRedacted: read(() => event.isRedacted(), false),
    replyToEvent: null,
    reactions: [],
    url: null,
    geoUri: null,
    info: null,
    file: null,
    threadRootId: null,
    threadReplyCount: 0,
    threadLastReplyTs: null,
  };
}

export function eventToMessage(event: MatrixEvent, client: MatrixClient): ChatMessage {
  try {
    return mapEvent(event, client);
  } catch (e) {
    console.warn('Failed to map event', e);
    return bareMessage(event);
  }
}
