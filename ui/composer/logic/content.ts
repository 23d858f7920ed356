// Event contents the composer and the offline queue send.

import type { QueuedPayload, TargetMessage } from '../types';

export const PERMALINK_HOST = 'matrix.to';

/** Escapes text for HTML element content and double-quoted attributes. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

export function eventPermalink(roomId: string, eventId: string): string {
  return `https://${PERMALINK_HOST}/#/${roomId}/${eventId}`;
}

export function userPermalink(userId: string): string {
  return `https://${PERMALINK_HOST}/#/${userId}`;
}

/**
 * The plain fallback of a reply: every line of the quoted body begins with
 * "> ", the first one also with the sender, so that peers which strip reply
 * fallbacks strip all of it.
 */
export function replyFallbackBody(target: Pick<TargetMessage, 'senderId' | 'body'>, text: string): string {
  const lines = target.body.split(/\r\n|\r|\n/);
  const quoted = lines.map((line, i) => (i === 0 ? `> <${target.senderId}> ${line}` : `> ${line}`)).join('\n');
  return `${quoted}\n\n${text}`;
}

// The first line of a reply fallback: "> <@user:server> " and the quoted
// body's first line (an emote's has "* " before the sender).
const FALLBACK_FIRST_LINE = /^> (?:\* )?<@[^\s<>]+:[^\s<>]+>/;

/**
 * A reply's own text without the fallback other clients put before it: a
 * quoted block whose first line names the quoted sender ("> <@user:server>
 * ..."), the lines after it that begin with ">", and the blank line after
 * them. Without such a first line the body has no fallback and is kept
 * whole, quote lines of the user's own included. Line breaks of the text
 * itself are kept.
 */
export function stripReplyFallback(body: string): string {
  if (!FALLBACK_FIRST_LINE.test(body)) return body;
  const lines = body.split('\n');
  let i = 1;
  while (i < lines.length && lines[i].startsWith('>')) i++;
  if (i < lines.length && lines[i].trim() === '') i++;
  return lines.slice(i).join('\n');
}

/** Plain text as HTML: escaped, each of its line breaks a `<br>`. */
export function textToHtml(text: string): string {
  return escapeHtml(text).replace(/\r\n|\r|\n/g, '<br>');
}

export function replyContent(target: TargetMessage, text: string): Record<string, unknown> {
  const quote =
    `<mx-reply><blockquote><a href="${escapeHtml(eventPermalink(target.roomId, target.eventId))}">In reply to</a> ` +
    `<a href="${escapeHtml(userPermalink(target.senderId))}">${escapeHtml(target.senderName)}</a><br/>${textToHtml(target.body)}</blockquote></mx-reply>`;
  return {
    msgtype: 'm.text',
    body: replyFallbackBody(target, text),
    format: 'org.matrix.custom.html',
    formatted_body: quote + textToHtml(text),
    'm.relates_to': { 'm.in_reply_to': { event_id: target.eventId } },
  };
}

export function editContent(eventId: string, text: string): Record<string, unknown> {
  return {
    msgtype: 'm.text',
    body: `* ${text}`,
    'm.new_content': { msgtype: 'm.text', body: text },
    'm.relates_to': { rel_type: 'm.replace', event_id: eventId },
  };
}

/**
 * A reply in a thread: the thread relation, with the fallback reply to the
 * thread's last entry (the root while it has none) for clients without threads.
 */
export function threadContent(body: string, rootId: string, lastEventId: string | null): Record<string, unknown> {
  return {
    msgtype: 'm.text',
    body,
    'm.relates_to': { rel_type: 'm.thread', event_id: rootId, is_falling_back: true, 'm.in_reply_to': { event_id: lastEventId ?? rootId } },
  };
}

/** What a queued item is sent as; null for a plain text (the client's own text send). */
export function queuedContent(payload: QueuedPayload): Record<string, unknown> | null {
  switch (payload.kind) {
    case 'text':
      return null;
    case 'thread':
      return threadContent(payload.body, payload.rootId, payload.replyToEventId);
    case 'reply':
      return { msgtype: 'm.text', body: payload.body, 'm.relates_to': { 'm.in_reply_to': { event_id: payload.replyToEventId } } };
    case 'edit':
      return editContent(payload.editEventId, payload.body);
    case 'file':
      // A plain upload: `url` and `info` only. A `file` record without a key
      // would make peers try to decrypt it.
      return {
        msgtype: 'm.file',
        body: payload.caption || payload.file.name,
        url: payload.file.url,
        info: { mimetype: payload.file.mimeType, size: payload.file.size },
      };
  }
}

/** The msgtype of an uploaded file by its MIME type. */
export function msgtypeOf(mimeType: string): string {
  if (mimeType.startsWith('image/')) return 'm.image';
  if (mimeType.startsWith('video/')) return 'm.video';
  if (mimeType.startsWith('audio/')) return 'm.audio';
  return 'm.file';
}
