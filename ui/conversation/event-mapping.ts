// Timeline events as the interface shows them. Everything read from an event
// was written by someone else: `eventToMessage` checks the type of every
// field it takes and never throws.

import { EventStatus, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import type { ChatMessage, ReactionSummary, ReplyPreview } from './types';
import {
  ANNOTATION,
  THREAD,
  acceptedEdit,
  asObject,
  attachmentUrl,
  computeContentHash,
  objectField,
  relationOf,
  stringField,
  timestampOf,
  REPLACE,
  type EditProposal,
  type Json,
} from './logic/content';
import { appliedEditOf, originalContentOf } from './served-originals';
import { mxcToThumbnailUrl } from '@/media';
import { shownName } from '@/shell/primitives/name';
import { personName } from '@/shell/primitives/logic/person-name';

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

/** The sender as shown: their member name, else their id, else "Unknown". */
function senderNameOf(event: MatrixEvent, senderId: string): string {
  const name: unknown = event.sender?.name;
  return shownName(personName(senderId, typeof name === 'string' ? name : null)) || 'Unknown';
}

/**
 * What the event's sender wrote, and the edit an older homeserver applied
 * when serving it. Such a server (before v1.7) served the content of the
 * event's latest edit as its own, bundling only the edit's id, sender and
 * time: once the original is fetched (served-originals.ts), it is the
 * event's own content, and what was served is that edit's new content, to be
 * judged by the edit rules like any other. Until then, or when it cannot be
 * had, the event reads as served.
 */
function contentsOf(event: MatrixEvent, client: MatrixClient): { own: Json; applied: EditCandidate | null } {
  const served = ownContent(event);
  const applied = appliedEditOf(event);
  const original = applied ? originalContentOf(client, event) : null;
  if (!applied || !original) return { own: served, applied: null };
  const newContent: Json = { ...served };
  delete newContent['m.relates_to'];
  return { own: original, applied: { sender: applied.sender, type: event.getType(), newContent, ts: applied.ts } };
}

/** One edit of a message as the rules judge it, with its time. */
interface EditCandidate extends EditProposal {
  ts: number;
}

/** An edit event as a candidate for `target`; null unless it is a replacement of it that is not redacted. */
function candidateOf(target: MatrixEvent, candidate: MatrixEvent): EditCandidate | null {
  if (candidate.isRedacted()) return null;
  const relation = eventRelation(candidate);
  if (relation.relType !== REPLACE || relation.eventId !== target.getId()) return null;
  return {
    sender: candidate.getSender(),
    type: candidate.getType(),
    newContent: asObject(candidate.getOriginalContent())?.['m.new_content'],
    ts: timestampOf(candidate.getTs()),
  };
}

/**
 * The edit the event shows: the newest edit among those the room holds for
 * it (the library's own choice among them) and the one an older server
 * applied, that the edit rules accept (`acceptedEdit`: the event's own
 * sender and type, an object `m.new_content` with a text `body` and
 * `msgtype`, no change of the kind of message but to plain text). An edit of
 * an edit is never applied.
 */
function replacementOf(event: MatrixEvent, room: Room | null, own: Json, applied: EditCandidate | null): { content: Json } | null {
  if (event.isRedacted() || isReplacement(event)) return null;
  const id = event.getId();
  if (!id) return null;
  const events: MatrixEvent[] = [];
  try {
    events.push(...(room?.relations.getChildEventsForEvent(id, REPLACE, 'm.room.message')?.getRelations() ?? []));
  } catch {
    // no aggregation: only the library's choice is left
  }
  const chosen = event.replacingEvent();
  if (chosen) events.push(chosen);
  const candidates = events.map((e) => candidateOf(event, e));
  if (applied) candidates.push(applied);
  const message = { sender: event.getSender(), type: event.getType(), content: own };
  let best: { ts: number; content: Json } | null = null;
  for (const candidate of candidates) {
    if (!candidate || (best && candidate.ts < best.ts)) continue;
    const content = acceptedEdit(message, candidate);
    if (content) best = { ts: candidate.ts, content };
  }
  return best;
}

/**
 * The content an event shows (its newest accepted edit, else what its sender
 * wrote); empty for a redacted event.
 */
export function shownContent(event: MatrixEvent, client: MatrixClient): Json {
  if (event.isRedacted()) return EMPTY;
  const roomId = event.getRoomId();
  const room = roomId ? client.getRoom(roomId) : null;
  const { own, applied } = contentsOf(event, client);
  return replacementOf(event, room, own, applied)?.content ?? own;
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
function replyPreview(client: MatrixClient, room: Room | null, replyToId: string | null): ReplyPreview | null {
  if (!room || !replyToId) return null;
  try {
    const target = room.findEventById(replyToId);
    if (!target || target.getRoomId() !== room.roomId) return MISSING_REPLY;
    const senderId = senderIdOf(target);
    const deleted = target.isRedacted();
    return {
      senderId,
      senderName: senderNameOf(target, senderId),
      body: deleted ? '' : (stringField(contentsOf(target, client).own, 'body') ?? ''),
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
  const { own, applied } = contentsOf(event, client);
  const redacted = event.isRedacted();
  const relation = relationOf(own);
  const eventId = event.getId() ?? '';
  const roomId = event.getRoomId() ?? '';
  const room = roomId ? client.getRoom(roomId) : null;
  const replacement = replacementOf(event, room, own, applied);
  const shown = redacted ? EMPTY : (replacement?.content ?? own);
  const senderId = senderIdOf(event);
  const mxcAvatar = event.sender?.getMxcAvatarUrl() ?? null;
  const threadRootId = relation.relType === THREAD && relation.eventId && relation.eventId !== eventId ? relation.eventId : null;
  const thread = threadSummary(room, eventId);

  const message: ChatMessage = {
    eventId,
    roomId,
    senderId,
    senderName: senderNameOf(event, senderId),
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
    replyToEvent: replyPreview(client, room, relation.replyToId),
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
