// Reading a room's history: `/messages`, `/context`, single events, relations, threads,
// timestamps; and the ephemeral side: receipts, read markers, typing.

import { badJson, forbidden, MatrixError, missingParam, notFound } from './errors';
import type { Homeserver } from './homeserver';
import type { RequestContext, Session } from './context';
import { matchesStored, parseRoomEventFilter } from './filter';
import { canSee, childrenOf, relationOf, serializeEvent, visibleUntil } from './timeline';
import { stateKey, type Json, type Room, type StoredEvent } from './store';

const C = '/_matrix/client';
const V = ['r0', 'v3'];
const RECEIPT_TYPES = ['m.read', 'm.read.private', 'm.fully_read'];
const MAX_TYPING_MS = 120_000;

/** Parses a pagination or sync token into a stream position. */
export function parseToken(token: string, name = 'from'): number {
  const m = /^[st](\d+)$/.exec(token);
  if (!m) throw new MatrixError(400, 'M_INVALID_PARAM', `Invalid ${name} token`);
  return Number(m[1]);
}

export const pageToken = (pos: number) => `t${pos}`;

export function registerRoomHistoryRoutes(hs: Homeserver): void {
  const r = hs.router;
  const store = hs.store;

  /** The room, if the user may read it (joined now, or left with history up to the leave). */
  const readable = (ctx: RequestContext, s: Session): { room: Room; until: number } => {
    const room = store.rooms.get(ctx.params.roomId);
    const visibility = room?.state.get(stateKey('m.room.history_visibility', ''))?.content.history_visibility;
    if (room && visibility === 'world_readable') return { room, until: store.pos };
    const until = room ? visibleUntil(store, room, s.user.userId) : -1;
    if (!room || until < 0 || room.forgotten.has(s.user.userId)) {
      throw forbidden(`User ${s.user.userId} not in room ${ctx.params.roomId}, and room previews are disabled`);
    }
    return { room, until };
  };
  const viewer = (s: Session) => ({ userId: s.user.userId, deviceId: s.device.deviceId });

  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/messages`, (ctx) => {
    const s = ctx.session();
    const { room, until } = readable(ctx, s);
    const dir = ctx.query.get('dir');
    if (dir === null) throw missingParam("Missing string query parameter 'dir'");
    if (dir !== 'b' && dir !== 'f') throw new MatrixError(400, 'M_INVALID_PARAM', "Query parameter 'dir' must be one of ['b', 'f']");
    const limit = Math.min(Math.max(ctx.intParam('limit', 10)!, 0), 1000);
    const filter = parseRoomEventFilter(ctx.query.get('filter'));
    const fromRaw = ctx.query.get('from');
    const toRaw = ctx.query.get('to');
    const from = fromRaw !== null ? parseToken(fromRaw) : dir === 'b' ? store.pos : 0;
    const to = toRaw !== null ? parseToken(toRaw, 'to') : undefined;

    const page = paginate(room.events, {
      dir,
      from: Math.min(from, until),
      to: dir === 'f' ? Math.min(to ?? until, until) : to,
      limit,
      accept: (e) => matchesStored(filter, e) && canSee(store, room, s.user.userId, e),
    });
    const out: Json = {
      chunk: page.events.map((e) => serializeEvent(store, room, e, { viewer: viewer(s) })),
      start: fromRaw ?? pageToken(from),
    };
    if (page.next !== undefined) out.end = pageToken(page.next);
    if (filter?.lazy_load_members) out.state = memberStateFor(store, room, page.events, s);
    return out;
  });

  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/context/{eventId}`, (ctx) => {
    const s = ctx.session();
    const { room } = readable(ctx, s);
    const ev = room.byId.get(ctx.params.eventId);
    if (!ev || !canSee(store, room, s.user.userId, ev)) throw notFound('Event not found.');
    const limit = Math.min(Math.max(ctx.intParam('limit', 10)!, 0), 100);
    const filter = parseRoomEventFilter(ctx.query.get('filter'));
    const beforeLimit = Math.floor(limit / 2);
    const afterLimit = limit - beforeLimit;
    const accept = (e: StoredEvent) => matchesStored(filter, e) && canSee(store, room, s.user.userId, e);
    const before = paginate(room.events, { dir: 'b', from: ev.pos - 1, limit: beforeLimit, accept });
    const after = paginate(room.events, { dir: 'f', from: ev.pos, limit: afterLimit, accept });
    const ser = (e: StoredEvent) => serializeEvent(store, room, e, { viewer: viewer(s) });
    const last = after.events.length > 0 ? after.events[after.events.length - 1].pos : ev.pos;
    const first = before.events.length > 0 ? before.events[before.events.length - 1].pos : ev.pos;
    return {
      event: ser(ev),
      events_before: before.events.map(ser),
      events_after: after.events.map(ser),
      start: pageToken(first - 1),
      end: pageToken(last),
      state: [...store.stateAt(room, last).values()].map(ser),
    };
  });

  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/event/{eventId}`, (ctx) => {
    const s = ctx.session();
    const { room } = readable(ctx, s);
    const ev = room.byId.get(ctx.params.eventId);
    if (!ev || !canSee(store, room, s.user.userId, ev)) throw notFound('Event not found.');
    return serializeEvent(store, room, ev, { viewer: viewer(s), original: true });
  });

  const relations = (ctx: RequestContext) => {
    const s = ctx.session();
    const { room } = readable(ctx, s);
    const parent = room.byId.get(ctx.params.eventId);
    if (!parent || !canSee(store, room, s.user.userId, parent)) throw notFound('Event not found.');
    const relType = ctx.params.relType;
    const eventType = ctx.params.eventType;
    const dir = ctx.query.get('dir') ?? 'b';
    if (dir !== 'b' && dir !== 'f') throw new MatrixError(400, 'M_INVALID_PARAM', "Query parameter 'dir' must be one of ['b', 'f']");
    const limit = Math.min(Math.max(ctx.intParam('limit', 5)!, 1), 1000);
    const recurse = ['true', '1'].includes(ctx.query.get('recurse') ?? ctx.query.get('org.matrix.msc3981.recurse') ?? '');
    const fromRaw = ctx.query.get('from');
    const toRaw = ctx.query.get('to');

    // Direct children, or (recursing) up to three levels of children's children.
    const ids = new Set([parent.event_id]);
    let frontier = [parent.event_id];
    for (let depth = 0; depth < (recurse ? 3 : 1); depth += 1) {
      const next: string[] = [];
      for (const id of frontier) for (const c of childrenOf(room, id)) if (!ids.has(c.event_id)) next.push(c.event_id);
      for (const id of next) ids.add(id);
      frontier = next;
    }
    ids.delete(parent.event_id);
    const candidates = room.events.filter((e) => {
      if (!ids.has(e.event_id)) return false;
      const rel = relationOf(e)!;
      // With a rel type given, the filter applies to the direct relation of each event.
      if (relType !== undefined && rel.relType !== relType) return false;
      if (eventType !== undefined && e.type !== eventType) return false;
      return canSee(store, room, s.user.userId, e);
    });
    const page = paginate(candidates, {
      dir,
      from: fromRaw !== null ? parseToken(fromRaw) : dir === 'b' ? store.pos : 0,
      to: toRaw !== null ? parseToken(toRaw, 'to') : undefined,
      limit,
      accept: () => true,
    });
    const out: Json = { chunk: page.events.map((e) => serializeEvent(store, room, e, { viewer: viewer(s) })) };
    if (page.next !== undefined) out.next_batch = pageToken(page.next);
    if (fromRaw !== null) out.prev_batch = fromRaw;
    if (recurse) out.recursion_depth = 3;
    return out;
  };
  r.add('GET', `${C}/v1/rooms/{roomId}/relations/{eventId}`, relations);
  r.add('GET', `${C}/v1/rooms/{roomId}/relations/{eventId}/{relType}`, relations);
  r.add('GET', `${C}/v1/rooms/{roomId}/relations/{eventId}/{relType}/{eventType}`, relations);

  r.add('GET', `${C}/v1/rooms/{roomId}/threads`, (ctx) => {
    const s = ctx.session();
    const { room } = readable(ctx, s);
    const include = ctx.query.get('include') ?? 'all';
    if (include !== 'all' && include !== 'participated') throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid include');
    const limit = Math.min(Math.max(ctx.intParam('limit', 5)!, 1), 1000);
    const latest = new Map<string, number>();
    for (const e of room.events) {
      const rel = relationOf(e);
      if (rel?.relType === 'm.thread' && canSee(store, room, s.user.userId, e)) latest.set(rel.eventId, e.pos);
    }
    let roots = [...latest.entries()]
      .sort((a, b) => b[1] - a[1])
      .map(([id]) => room.byId.get(id))
      .filter((e): e is StoredEvent => e !== undefined && canSee(store, room, s.user.userId, e));
    if (include === 'participated') {
      roots = roots.filter((root) => root.sender === s.user.userId || childrenOf(room, root.event_id).some((c) => c.sender === s.user.userId));
    }
    const fromRaw = ctx.query.get('from');
    const offset = fromRaw === null ? 0 : /^o\d+$/.test(fromRaw) ? Number(fromRaw.slice(1)) : NaN;
    if (Number.isNaN(offset)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid from token');
    const chunk = roots.slice(offset, offset + limit);
    const out: Json = { chunk: chunk.map((e) => serializeEvent(store, room, e, { viewer: viewer(s) })) };
    if (offset + limit < roots.length) out.next_batch = `o${offset + limit}`;
    return out;
  });

  r.add('GET', `${C}/v1/rooms/{roomId}/timestamp_to_event`, (ctx) => {
    const s = ctx.session();
    const { room } = readable(ctx, s);
    const ts = ctx.requiredIntParam('ts');
    const dir = ctx.query.get('dir');
    if (dir !== 'b' && dir !== 'f') throw new MatrixError(400, 'M_INVALID_PARAM', "Query parameter 'dir' must be one of ['b', 'f']");
    const visible = room.events.filter((e) => canSee(store, room, s.user.userId, e));
    const found = dir === 'f' ? visible.find((e) => e.origin_server_ts >= ts) : [...visible].reverse().find((e) => e.origin_server_ts <= ts);
    if (!found) throw notFound(`Unable to find event from ${ts} in direction ${dir}`);
    return { event_id: found.event_id, origin_server_ts: found.origin_server_ts };
  });

  // Receipts and read markers.
  const joinedRoom = (ctx: RequestContext, s: Session): Room => {
    const room = store.rooms.get(ctx.params.roomId);
    if (!room || store.membership(room, s.user.userId) !== 'join') {
      throw forbidden(`User ${s.user.userId} not in room ${ctx.params.roomId}`);
    }
    return room;
  };
  const setReceipt = (room: Room, s: Session, type: string, eventId: string, threadId?: string) => {
    if (!room.byId.has(eventId)) throw notFound('Event not found.');
    if (type === 'm.fully_read') {
      store.setAccountData(s.user, 'm.fully_read', { event_id: eventId }, room.roomId);
      return;
    }
    const key = `${type}\u0000${s.user.userId}\u0000${threadId ?? ''}`;
    const prev = room.receipts.get(key);
    // Receipts only move forward.
    if (prev && room.byId.get(prev.eventId)!.pos >= room.byId.get(eventId)!.pos) return;
    room.receipts.set(key, { type, userId: s.user.userId, eventId, ts: Date.now(), threadId, pos: store.nextPos() });
  };
  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/receipt/{receiptType}/{eventId}`, (ctx) => {
    const s = ctx.session();
    const type = ctx.params.receiptType;
    if (!RECEIPT_TYPES.includes(type)) throw new MatrixError(400, 'M_INVALID_PARAM', `Receipt type must be ${RECEIPT_TYPES.join(', ')}`);
    const body = ctx.json();
    const threadId = body.thread_id;
    if (threadId !== undefined && typeof threadId !== 'string') throw new MatrixError(400, 'M_INVALID_PARAM', 'thread_id must be a string');
    if (type === 'm.fully_read' && threadId !== undefined) throw new MatrixError(400, 'M_INVALID_PARAM', 'thread_id is not allowed for m.fully_read');
    const room = joinedRoom(ctx, s);
    setReceipt(room, s, type, ctx.params.eventId, threadId);
    return {};
  });
  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/read_markers`, (ctx) => {
    const s = ctx.session();
    const room = joinedRoom(ctx, s);
    const body = ctx.json();
    for (const type of RECEIPT_TYPES) {
      if (body[type] === undefined) continue;
      if (typeof body[type] !== 'string') throw badJson(`${type} must be an event id`);
      setReceipt(room, s, type, body[type]);
    }
    return {};
  });

  r.addVersions('PUT', V, `${C}/{version}/rooms/{roomId}/typing/{userId}`, (ctx) => {
    const s = ctx.session();
    if (s.user.userId !== ctx.params.userId) throw forbidden('Cannot set typing state for other users');
    const room = joinedRoom(ctx, s);
    const body = ctx.json();
    if (typeof body.typing !== 'boolean') throw badJson('Missing typing');
    const prev = room.typing.get(s.user.userId);
    if (prev) clearTimeout(prev);
    if (body.typing) {
      const timeout = Math.min(typeof body.timeout === 'number' ? body.timeout : 30_000, MAX_TYPING_MS);
      const timer = setTimeout(() => {
        room.typing.delete(s.user.userId);
        room.typingPos = store.nextPos();
      }, timeout);
      timer.unref();
      room.typing.set(s.user.userId, timer);
    } else {
      room.typing.delete(s.user.userId);
    }
    room.typingPos = store.nextPos();
    return {};
  });
}

interface PageRequest {
  dir: 'b' | 'f';
  /** The point to start at: backwards from events at or before it, forwards from events after it. */
  from: number;
  to?: number;
  limit: number;
  accept: (e: StoredEvent) => boolean;
}

/**
 * One page of events in stream order. `next` is the token for the following page, absent when
 * no events remain in that direction.
 */
export function paginate(events: StoredEvent[], req: PageRequest): { events: StoredEvent[]; next?: number } {
  const out: StoredEvent[] = [];
  if (req.limit === 0) return { events: out, next: req.from };
  if (req.dir === 'b') {
    let i = events.length - 1;
    while (i >= 0 && events[i].pos > req.from) i -= 1;
    for (; i >= 0; i -= 1) {
      const e = events[i];
      if (req.to !== undefined && e.pos <= req.to) return { events: out };
      if (!req.accept(e)) continue;
      if (out.length === req.limit) return { events: out, next: out[out.length - 1].pos - 1 };
      out.push(e);
    }
    return { events: out };
  }
  let i = 0;
  while (i < events.length && events[i].pos <= req.from) i += 1;
  for (; i < events.length; i += 1) {
    const e = events[i];
    if (req.to !== undefined && e.pos > req.to) return { events: out };
    if (!req.accept(e)) continue;
    if (out.length === req.limit) return { events: out, next: out[out.length - 1].pos };
    out.push(e);
  }
  return { events: out };
}

function memberStateFor(store: Homeserver['store'], room: Room, events: StoredEvent[], s: Session): Json[] {
  const senders = new Set(events.map((e) => e.sender));
  const out: Json[] = [];
  for (const id of senders) {
    const m = room.state.get(stateKey('m.room.member', id));
    if (m) out.push(serializeEvent(store, room, m, { viewer: { userId: s.user.userId } }));
  }
  return out;
}
