// The offline queue's record: reading a stored queue back and numbering items.

import type { QueuedMessage, QueuedPayload } from '../types';

const isString = (v: unknown): v is string => typeof v === 'string';
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);

function readPayload(v: unknown): QueuedPayload | null {
  if (!isObject(v)) return null;
  switch (v.kind) {
    case 'text':
      return isString(v.body) ? { kind: 'text', body: v.body } : null;
    case 'reply':
      return isString(v.body) && isString(v.replyToEventId) && isString(v.roomId)
        ? { kind: 'reply', body: v.body, replyToEventId: v.replyToEventId, roomId: v.roomId }
        : null;
    case 'edit':
      return isString(v.body) && isString(v.editEventId) && isString(v.roomId)
        ? { kind: 'edit', body: v.body, editEventId: v.editEventId, roomId: v.roomId }
        : null;
    case 'thread':
      return isString(v.body) && isString(v.rootId) && isString(v.replyToEventId) && isString(v.roomId)
        ? { kind: 'thread', body: v.body, rootId: v.rootId, replyToEventId: v.replyToEventId, roomId: v.roomId }
        : null;
    case 'file': {
      const f = v.file;
      if (!isObject(f) || !isString(f.url) || !isString(f.mimeType) || typeof f.size !== 'number' || !isString(f.name) || !isString(v.roomId))
        return null;
      const file = { url: f.url, mimeType: f.mimeType, size: f.size, name: f.name };
      return isString(v.caption) && v.caption
        ? { kind: 'file', file, roomId: v.roomId, caption: v.caption }
        : { kind: 'file', file, roomId: v.roomId };
    }
    default:
      return null;
  }
}

/**
 * The well-formed items of a stored queue, in order; anything else is
 * dropped, so is an item that names no account (written before items
 * carried one): nobody may send it. An id held by an earlier item is replaced by a fresh one above all
 * others, so removal by id never takes an unsent item along.
 */
export function readQueue(v: unknown): QueuedMessage[] {
  if (!Array.isArray(v)) return [];
  const items: QueuedMessage[] = [];
  for (const raw of v) {
    if (!isObject(raw) || !Number.isSafeInteger(raw.id) || !isString(raw.roomId) || typeof raw.timestamp !== 'number') continue;
    if (!isString(raw.userId) || !raw.userId) continue;
    const payload = readPayload(raw.payload);
    if (payload) items.push({ id: raw.id as number, userId: raw.userId, roomId: raw.roomId, payload, timestamp: raw.timestamp });
  }
  const seen = new Set<number>();
  let top = Math.max(0, ...items.map((m) => m.id));
  return items.map((m) => {
    const id = seen.has(m.id) ? ++top : m.id;
    seen.add(id);
    return id === m.id ? m : { ...m, id };
  });
}

/** The next id to hand out: above every id already held, so no two items share one. */
export function nextIdAfter(counter: number, queue: readonly QueuedMessage[]): number {
  return Math.max(counter, ...queue.map((m) => m.id)) + 1;
}
