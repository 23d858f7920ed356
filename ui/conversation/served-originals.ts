// Originals of events that an older homeserver served with an edit applied.
// Servers from before v1.7 put the content of an event's latest edit in
// place of its own when they serve it (whatever that edit holds), bundling
// only the edit's id, sender and time; only `GET /rooms/{roomId}/event/
// {eventId}` gives the event as its sender wrote it. Such an event's
// original is fetched from there, once, so the edit rules can judge the
// edit the server applied: a refused edit then shows the original.

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import { asObject, stringField, REPLACE, type Json } from './logic/content';

/** What an older server bundles of the edit it applied. */
export interface AppliedEdit {
  eventId: string;
  sender: string;
  ts: number;
}

type Entry = { state: 'pending' } | { state: 'fetched'; content: Json } | { state: 'failed' };

// Originals kept per client (a session's are gone with its client), the
// oldest dropped beyond this many; fetches under way at once at most.
const KEPT = 2_000;
const AT_ONCE = 4;

interface Originals {
  entries: Map<string, Entry>;
  queue: MatrixEvent[];
  running: number;
}

const byClient = new WeakMap<MatrixClient, Originals>();
const listeners = new Set<(client: MatrixClient, roomId: string, eventId: string) => void>();

/**
 * The edit an older server applied to the event it served: a bundled
 * replacement that is not the whole edit event (newer servers bundle the
 * whole event and serve the original content). Null for any other event.
 */
export function appliedEditOf(event: MatrixEvent): AppliedEdit | null {
  try {
    if (event.isEncrypted() || event.isRedacted() || event.isState()) return null;
    const bundle = asObject(event.getServerAggregatedRelation(REPLACE));
    if (!bundle || 'content' in bundle) return null;
    const eventId = stringField(bundle, 'event_id');
    const sender = stringField(bundle, 'sender');
    const ts = bundle.origin_server_ts;
    if (!eventId || !sender) return null;
    return { eventId, sender, ts: typeof ts === 'number' && Number.isFinite(ts) ? ts : 0 };
  } catch {
    return null;
  }
}

/**
 * The original content of an event an older server served with an edit
 * applied, once fetched; null while it is being fetched or when it could not
 * be had (the event then shows as served). The first call starts the fetch.
 */
export function originalContentOf(client: MatrixClient, event: MatrixEvent): Json | null {
  const id = event.getId();
  if (!id) return null;
  let originals = byClient.get(client);
  if (!originals) byClient.set(client, (originals = { entries: new Map(), queue: [], running: 0 }));
  const entry = originals.entries.get(id);
  if (entry) return entry.state === 'fetched' ? entry.content : null;
  originals.entries.set(id, { state: 'pending' });
  if (originals.entries.size > KEPT) originals.entries.delete(originals.entries.keys().next().value!);
  originals.queue.push(event);
  pump(client, originals);
  return null;
}

function pump(client: MatrixClient, originals: Originals): void {
  while (originals.running < AT_ONCE && originals.queue.length > 0) {
    const event = originals.queue.shift()!;
    originals.running += 1;
    void fetchOriginal(client, event)
      .then((content) => {
        const id = event.getId()!;
        if (originals.entries.get(id)?.state !== 'pending') return;
        originals.entries.set(id, content ? { state: 'fetched', content } : { state: 'failed' });
        if (!content) return;
        const roomId = event.getRoomId();
        if (roomId) for (const fn of [...listeners]) fn(client, roomId, id);
      })
      .finally(() => {
        originals.running -= 1;
        pump(client, originals);
      });
  }
}

/** The event as its sender wrote it, from the server; null unless it is the same event (id, room, sender, type). */
async function fetchOriginal(client: MatrixClient, event: MatrixEvent): Promise<Json | null> {
  const roomId = event.getRoomId();
  const eventId = event.getId();
  if (!roomId || !eventId) return null;
  try {
    const raw = asObject(await client.fetchRoomEvent(roomId, eventId));
    const same =
      stringField(raw, 'event_id') === eventId &&
      (raw?.room_id === undefined || raw.room_id === roomId) &&
      stringField(raw, 'sender') === event.getSender() &&
      stringField(raw, 'type') === event.getType();
    return same ? asObject(raw?.content) : null;
  } catch (e) {
    console.warn('Original of an edited message not fetched:', eventId, e);
    return null;
  }
}

/** Hears each original as it arrives (a view's list maps that event again). */
export function onOriginalFetched(fn: (client: MatrixClient, roomId: string, eventId: string) => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}
