// A room's message list follows the client's live timeline of the room.
//
// Every room whose list was built has a cache: the message mapped from each
// event object, and the ids of events whose mapping is out of date. Client
// events mark what they change (a new event, its edit, redaction, reactions,
// thread replies, decryption, a local echo turning into the remote echo);
// a rebuild walks the live timeline and maps again only what is marked, so
// every other message keeps its object and rows drawn from it need not
// redraw. Rooms that are shown ("followed") are rebuilt as soon as a change
// arrives; the others when they are next opened.

import { ClientEvent, MatrixEventEvent, RoomEvent, type EventTimeline, type MatrixClient, type MatrixEvent, type Room } from 'matrix-js-sdk';
import type { ChatMessage } from './types';
import { eventRelation, eventToMessage, isShownMessage } from './event-mapping';
import { useMessageStore } from './message-store';
import { sameList, sameMessage } from './logic/same-message';
import { onOriginalFetched } from './served-originals';
import { timingMark } from './timing';

interface ListCache {
  mapped: WeakMap<MatrixEvent, ChatMessage>;
  /** Events that are not rows (state, reactions, edits). */
  hidden: WeakSet<MatrixEvent>;
  /** Event ids whose message must be mapped again. */
  dirty: Set<string>;
  /** Reply target id → ids of the replies quoting it. */
  repliesTo: Map<string, Set<string>>;
  /**
   * Relation event id (reaction, edit, thread reply) → the event it points
   * at. A redaction strips the relation; this still names the message whose
   * reactions or text it changes, whenever the related event arrived.
   */
  relatedTo: Map<string, string>;
  /** What the last build walked and gave, to extend it when the timeline only grows at its ends. */
  last: {
    timeline: EventTimeline;
    first: MatrixEvent | undefined;
    final: MatrixEvent | undefined;
    count: number;
    list: readonly ChatMessage[];
    ids: Set<string>;
  } | null;
  /** Events were taken out of the timeline since the last build. */
  structural: boolean;
}

interface ClientFeeds {
  caches: Map<string, ListCache>;
  /** Room id → number of views following it. */
  followed: Map<string, number>;
  scheduled: Set<string>;
  rooms: WeakSet<Room>;
}

const feeds = new WeakMap<MatrixClient, ClientFeeds>();

function feedsOf(client: MatrixClient): ClientFeeds {
  let f = feeds.get(client);
  if (!f) {
    f = { caches: new Map(), followed: new Map(), scheduled: new Set(), rooms: new WeakSet() };
    feeds.set(client, f);
    listen(client, f);
  }
  return f;
}

function cacheOf(client: MatrixClient, room: Room): ListCache {
  const f = feedsOf(client);
  let cache = f.caches.get(room.roomId);
  if (!cache) {
    cache = {
      mapped: new WeakMap(),
      hidden: new WeakSet(),
      dirty: new Set(),
      repliesTo: new Map(),
      relatedTo: new Map(),
      last: null,
      structural: false,
    };
    f.caches.set(room.roomId, cache);
  }
  if (!f.rooms.has(room)) {
    // Redactions strip an event's relation; the room announces them just
    // before, while the target of a redacted reaction is still known.
    f.rooms.add(room);
    room.on(MatrixEventEvent.BeforeRedaction, (event: MatrixEvent) => changed(client, room.roomId, event));
  }
  return cache;
}

/** Remembers what a relation event points at, while its relation can still be read. */
function noteRelated(cache: ListCache, event: MatrixEvent): void {
  const id = event.getId();
  if (!id || cache.relatedTo.has(id)) return;
  let target: string | null;
  try {
    target = eventRelation(event).eventId;
  } catch {
    target = null;
  }
  if (target) cache.relatedTo.set(id, target);
}

function mark(cache: ListCache, id: string | null | undefined): void {
  if (!id) return;
  cache.dirty.add(id);
  const replies = cache.repliesTo.get(id);
  if (replies) for (const r of replies) cache.dirty.add(r);
}

/**
 * Marks an event and what it points at (the message it edits, reacts to or
 * replies in a thread of). A followed room is rebuilt at once; with
 * `evenUnfollowed`, so is any room whose list was built (a decryption changes
 * a message that other views, such as the media browser, read there too).
 */
function changed(client: MatrixClient, roomId: string | undefined, event: MatrixEvent | undefined, extraId?: string, evenUnfollowed = false): void {
  if (!roomId) return;
  const f = feeds.get(client);
  const cache = f?.caches.get(roomId);
  if (!f || !cache) return;
  if (event) {
    mark(cache, event.getId());
    noteRelated(cache, event);
    mark(cache, cache.relatedTo.get(event.getId() ?? ''));
  }
  mark(cache, extraId);
  // A redacted reaction or edit changes the message it pointed at.
  if (extraId) mark(cache, cache.relatedTo.get(extraId));
  if (f.followed.has(roomId) || evenUnfollowed) schedule(client, f, roomId, evenUnfollowed);
}

function schedule(client: MatrixClient, f: ClientFeeds, roomId: string, evenUnfollowed = false): void {
  if (f.scheduled.has(roomId)) return;
  f.scheduled.add(roomId);
  // After the library has finished the step that announced the change (it
  // aggregates reactions and thread replies right after announcing them).
  queueMicrotask(() => {
    f.scheduled.delete(roomId);
    if (!f.followed.has(roomId) && !(evenUnfollowed && f.caches.has(roomId))) return;
    try {
      rebuildRoomList(client, roomId);
    } catch (e) {
      console.error('Failed to update room messages:', e);
    }
  });
}

function listen(client: MatrixClient, f: ClientFeeds): void {
  client.on(RoomEvent.Timeline, (event: MatrixEvent, room: Room | undefined, _toStart: boolean | undefined, removed: boolean) => {
    const cache = room ? f.caches.get(room.roomId) : undefined;
    if (cache && removed) cache.structural = true;
    changed(client, room?.roomId, event);
  });
  client.on(RoomEvent.TimelineReset, (room: Room | undefined) => {
    const cache = room ? f.caches.get(room.roomId) : undefined;
    if (cache) cache.structural = true;
    if (room && f.followed.has(room.roomId)) schedule(client, f, room.roomId);
  });
  client.on(RoomEvent.Redaction, (redaction: MatrixEvent, room: Room) => {
    const redacts: unknown = redaction.event.redacts ?? (redaction.getContent() as { redacts?: unknown }).redacts;
    changed(client, room.roomId, redaction, typeof redacts === 'string' ? redacts : undefined);
  });
  client.on(RoomEvent.RedactionCancelled, (redaction: MatrixEvent, room: Room) => {
    const redacts: unknown = redaction.event.redacts ?? (redaction.getContent() as { redacts?: unknown }).redacts;
    changed(client, room.roomId, redaction, typeof redacts === 'string' ? redacts : undefined);
  });
  client.on(RoomEvent.LocalEchoUpdated, (event: MatrixEvent, room: Room, oldEventId?: string) => changed(client, room.roomId, event, oldEventId));
  client.on(MatrixEventEvent.Decrypted, (event: MatrixEvent) => changed(client, event.getRoomId(), event, undefined, true));
  client.on(MatrixEventEvent.Replaced, (event: MatrixEvent) => changed(client, event.getRoomId(), event));
  client.on(ClientEvent.Room, (room: Room) => {
    // A room object replaced (after leaving and joining again): start over.
    f.caches.delete(room.roomId);
    if (f.followed.has(room.roomId)) schedule(client, f, room.roomId);
  });
  // The original of an event an older server served with its edit applied.
  onOriginalFetched((of, roomId, eventId) => {
    if (of === client) changed(client, roomId, undefined, eventId, true);
  });
}

/** The message of one event, mapped again when it is marked; null for events that are not rows. */
function messageOf(client: MatrixClient, cache: ListCache, event: MatrixEvent): ChatMessage | null {
  const { dirty, mapped, hidden } = cache;
  const id = event.getId() ?? '';
  const stale = dirty.size > 0 && dirty.has(id);
  let message = mapped.get(event);
  if (!stale) {
    if (message && message.eventId === id) return message;
    if (!message && hidden.has(event)) return null;
  }
  let shown: boolean;
  try {
    // An edit stays hidden when it is redacted later (its relation is gone then).
    shown = isShownMessage(event) && !(hidden.has(event) && event.isRedacted());
  } catch {
    shown = false;
  }
  if (!shown) {
    noteRelated(cache, event);
    hidden.add(event);
    mapped.delete(event);
    return null;
  }
  hidden.delete(event);
  const fresh = eventToMessage(event, client);
  message = message && sameMessage(message, fresh) ? message : fresh;
  mapped.set(event, message);
  noteReply(cache, event, id);
  return message;
}

function mapRange(client: MatrixClient, cache: ListCache, events: readonly MatrixEvent[], from: number, to: number): ChatMessage[] {
  const out: ChatMessage[] = [];
  for (let i = from; i < to; i++) {
    const m = messageOf(client, cache, events[i]);
    if (m) out.push(m);
  }
  return out;
}

/** Listed messages marked since the last build that are mapped again in their place; more make a full walk. */
const MAX_IN_PLACE = 64;

/**
 * The event of a listed message within the events the last list was built
 * from (`from` to `to`), looked for from the end nearer to its place in the
 * list (`where`, 0 at the top, 1 at the bottom).
 */
function findListed(events: readonly MatrixEvent[], from: number, to: number, id: string, where: number): MatrixEvent | undefined {
  if (where > 0.5) {
    for (let i = to - 1; i >= from; i--) if (events[i].getId() === id) return events[i];
  } else {
    for (let i = from; i < to; i++) if (events[i].getId() === id) return events[i];
  }
  return undefined;
}

/**
 * The last list with its marked messages mapped again in their places; null
 * when one of them is gone, changed its id or is no row any more, which
 * takes a full walk.
 */
function remapListed(
  client: MatrixClient,
  cache: ListCache,
  events: readonly MatrixEvent[],
  from: number,
  list: readonly ChatMessage[],
  stale: readonly string[],
): ChatMessage[] | null {
  const copy = list.slice();
  const to = from + (cache.last?.count ?? 0);
  for (const id of stale) {
    const at = copy.findIndex((m) => m.eventId === id);
    if (at < 0) return null;
    const event = findListed(events, from, to, id, at / copy.length);
    const m = event ? messageOf(client, cache, event) : null;
    if (!m || m.eventId !== id) return null;
    copy[at] = m;
  }
  return copy;
}

/**
 * The list when the timeline only grew at its ends since the last build:
 * the new messages at either end around the last list, in which the few
 * messages marked since are mapped again in their places. Null when a full
 * walk is needed.
 */
function grownList(
  client: MatrixClient,
  cache: ListCache,
  timeline: EventTimeline,
  events: readonly MatrixEvent[],
): ChatMessage[] | readonly ChatMessage[] | null {
  const last = cache.last;
  if (!last || cache.structural || last.timeline !== timeline || events.length < last.count) return null;
  const stale: string[] = [];
  for (const id of cache.dirty) if (last.ids.has(id)) stale.push(id);
  if (stale.length > MAX_IN_PLACE) return null;
  const extra = events.length - last.count;
  let p = -1;
  for (let i = 0; i <= extra; i++) {
    if (events[i] === last.first) {
      p = i;
      break;
    }
  }
  if (p < 0 || events[p + last.count - 1] !== last.final) return null;
  const middle = stale.length > 0 ? remapListed(client, cache, events, p, last.list, stale) : last.list;
  if (!middle) return null;
  const before = mapRange(client, cache, events, 0, p);
  const after = mapRange(client, cache, events, p + last.count, events.length);
  if (before.length === 0 && after.length === 0) return middle;
  for (const m of before) last.ids.add(m.eventId);
  for (const m of after) last.ids.add(m.eventId);
  return [...before, ...middle, ...after];
}

/**
 * Builds the room's list from its live timeline: every message event, edits
 * left out (the message they change shows them). Unchanged messages keep
 * their objects; the store changes only when the list does.
 */
export function rebuildRoomList(client: MatrixClient, roomId: string): readonly ChatMessage[] | null {
  const room = client.getRoom(roomId);
  if (!room) return null;
  timingMark('vexlorin.list.rebuild', { roomId });
  const cache = cacheOf(client, room);
  const timeline = room.getLiveTimeline();
  const events = timeline.getEvents();
  let out = grownList(client, cache, timeline, events);
  if (!out) {
    out = mapRange(client, cache, events, 0, events.length);
    cache.last = {
      timeline,
      first: events[0],
      final: events[events.length - 1],
      count: events.length,
      list: out,
      ids: new Set(out.map((m) => m.eventId)),
    };
  } else if (cache.last) {
    Object.assign(cache.last, { first: events[0], final: events[events.length - 1], count: events.length, list: out });
  }
  cache.dirty.clear();
  cache.structural = false;
  const store = useMessageStore.getState();
  const current = store.messagesByRoom.get(roomId);
  const list = current && sameList(current, out) ? current : out;
  if (list !== current) store.setMessages(roomId, list);
  if (cache.last) cache.last.list = list;
  countRebuild(roomId);
  return list;
}

// Every rebuild of a room's list is counted, so a view can tell whether its
// room's list has been built since the view opened it.
let rebuilds = 0;
const lastRebuild = new Map<string, number>();
const rebuildListeners = new Set<() => void>();

function countRebuild(roomId: string): void {
  rebuilds += 1;
  lastRebuild.set(roomId, rebuilds);
  for (const fn of [...rebuildListeners]) fn();
}

/** The count of all rebuilds so far; a later rebuild of any room is higher. */
export function rebuildCount(): number {
  return rebuilds;
}

/** The count at the room's latest rebuild, 0 when it was never built. */
export function lastRebuildOf(roomId: string): number {
  return lastRebuild.get(roomId) ?? 0;
}

export function subscribeRebuilds(fn: () => void): () => void {
  rebuildListeners.add(fn);
  return () => rebuildListeners.delete(fn);
}

function noteReply(cache: ListCache, event: MatrixEvent, id: string): void {
  let target: string | null;
  try {
    target = eventRelation(event).replyToId;
  } catch {
    target = null;
  }
  if (!target || !id) return;
  let replies = cache.repliesTo.get(target);
  if (!replies) cache.repliesTo.set(target, (replies = new Set()));
  replies.add(id);
}

/**
 * Keeps the room's list following its timeline until the returned function
 * is called. Several views may follow one room.
 */
export function followRoom(client: MatrixClient, roomId: string): () => void {
  const f = feedsOf(client);
  f.followed.set(roomId, (f.followed.get(roomId) ?? 0) + 1);
  let stopped = false;
  return () => {
    if (stopped) return;
    stopped = true;
    const n = (f.followed.get(roomId) ?? 1) - 1;
    if (n > 0) f.followed.set(roomId, n);
    else f.followed.delete(roomId);
  };
}
