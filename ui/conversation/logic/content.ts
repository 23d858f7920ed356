// Reading message content sent by other people. Every field is checked for
// its type: a value of the wrong type counts as missing.

export type Json = Record<string, unknown>;

export function asObject(value: unknown): Json | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Json) : null;
}

export function stringField(content: Json | null, key: string): string | null {
  const value = content?.[key];
  return typeof value === 'string' ? value : null;
}

export function objectField(content: Json | null, key: string): Json | null {
  return asObject(content?.[key]);
}

/** What a content's `m.relates_to` says, with every wrongly typed part left out. */
export interface Relation {
  relType: string | null;
  eventId: string | null;
  replyToId: string | null;
  key: string | null;
}

const NO_RELATION: Relation = { relType: null, eventId: null, replyToId: null, key: null };

export function relationOf(content: Json | null): Relation {
  const rel = objectField(content, 'm.relates_to');
  if (!rel) return NO_RELATION;
  const key = stringField(rel, 'key');
  return {
    relType: stringField(rel, 'rel_type'),
    eventId: stringField(rel, 'event_id'),
    replyToId: stringField(objectField(rel, 'm.in_reply_to'), 'event_id'),
    key: key !== null && key.length > 0 ? key : null,
  };
}

export const REPLACE = 'm.replace';
export const THREAD = 'm.thread';
export const ANNOTATION = 'm.annotation';

/** An edit's new content when it is an object with a text `body` and `msgtype`; null for anything else. */
function newContentOf(next: Json | null): Json | null {
  if (!next || typeof next.body !== 'string' || typeof next.msgtype !== 'string') return null;
  return next;
}

/** A message as the edit rules see it: who sent it, its event type and its own content. */
export interface EditedMessage {
  sender: unknown;
  type: string;
  content: Json;
}

/** One edit of a message: its sender, its event type and the new content it proposes (its `m.new_content`). */
export interface EditProposal {
  sender: unknown;
  type: string;
  newContent: unknown;
}

// What this program's own editor makes of any message: plain text.
const PLAIN_TEXT = 'm.text';

/**
 * The edit rules: the content an edit puts in place of the message, or null
 * when the rules refuse it: an edit by another sender, of another event
 * type, whose new content is no object with a text `body` and `msgtype`, or
 * that turns the message into another kind of message (its `msgtype`; plain
 * text excepted, which is what an editor of text makes of any message).
 */
export function acceptedEdit(message: EditedMessage, edit: EditProposal): Json | null {
  if (typeof edit.sender !== 'string' || edit.sender !== message.sender || edit.type !== message.type) return null;
  const next = newContentOf(asObject(edit.newContent));
  if (!next) return null;
  const kind = stringField(message.content, 'msgtype');
  if (next.msgtype !== kind && next.msgtype !== PLAIN_TEXT) return null;
  return next;
}

/** The attachment's address: the content's `url`, else the `url` of its encrypted `file`. */
export function attachmentUrl(content: Json): string | null {
  return stringField(content, 'url') ?? stringField(objectField(content, 'file'), 'url');
}

/** Java-style string hash (signed 32 bits, ×31 per UTF-16 unit) as unsigned lower-case hex of its absolute value. */
export function contentHashOfText(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  return Math.abs(h).toString(16);
}

/** "sender:body:msgtype" hashed; nothing when the body is missing or empty. */
export function computeContentHash(content: Json, senderId: string): string | undefined {
  const body = stringField(content, 'body');
  if (!body) return undefined;
  return contentHashOfText(`${senderId}:${body}:${stringField(content, 'msgtype') ?? ''}`);
}

/** A timestamp as the interface keeps it: a finite integer, 0 otherwise. */
export function timestampOf(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) ? Math.trunc(value) : 0;
}
