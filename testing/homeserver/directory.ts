// Finding rooms and people: the space hierarchy, message search, the user directory and the
// public room list.

import { badJson, forbidden, MatrixError, notFound } from './errors';
import type { Homeserver } from './homeserver';
import { canSee, serializeEvent } from './timeline';
import { stateKey, type Json, type Room, type StoredEvent, type Store } from './store';

const C = '/_matrix/client';
const V = ['r0', 'v3'];

export function registerDirectoryRoutes(hs: Homeserver): void {
  const r = hs.router;
  const store = hs.store;

  r.add('GET', `${C}/v1/rooms/{roomId}/hierarchy`, (ctx) => {
    const s = ctx.session();
    const root = store.rooms.get(ctx.params.roomId);
    if (!root || !accessible(store, root, s.user.userId)) throw forbidden('You are not allowed to view this room.');
    const maxDepth = ctx.intParam('max_depth');
    const limit = Math.min(Math.max(ctx.intParam('limit', 50)!, 1), 100);
    const suggestedOnly = ctx.query.get('suggested_only') === 'true';
    if (maxDepth !== undefined && maxDepth < 0) throw new MatrixError(400, 'M_INVALID_PARAM', 'max_depth must be positive');

    // Breadth-first over m.space.child, each room once.
    const all: Json[] = [];
    const seen = new Set<string>();
    const queue: { room: Room; depth: number }[] = [{ room: root, depth: 0 }];
    while (queue.length > 0) {
      const { room, depth } = queue.shift()!;
      if (seen.has(room.roomId)) continue;
      seen.add(room.roomId);
      if (room !== root && !accessible(store, room, s.user.userId)) continue;
      const children = childEvents(room).filter((c) => !suggestedOnly || c.content.suggested === true);
      all.push(summary(store, room, children));
      if (maxDepth !== undefined && depth >= maxDepth) continue;
      for (const c of children) {
        const child = store.rooms.get(c.state_key!);
        if (child) queue.push({ room: child, depth: depth + 1 });
      }
    }
    const fromRaw = ctx.query.get('from');
    const offset = fromRaw === null ? 0 : /^h\d+$/.test(fromRaw) ? Number(fromRaw.slice(1)) : NaN;
    if (Number.isNaN(offset) || offset > all.length) throw new MatrixError(400, 'M_INVALID_PARAM', 'Unknown pagination token');
    const out: Json = { rooms: all.slice(offset, offset + limit) };
    if (offset + limit < all.length) out.next_batch = `h${offset + limit}`;
    return out;
  });

  r.addVersions('POST', V, `${C}/{version}/search`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    const crit = body.search_categories?.room_events;
    if (!crit || typeof crit !== 'object') throw badJson('Missing search_categories.room_events');
    if (typeof crit.search_term !== 'string') throw badJson('Missing search_term');
    const orderBy = crit.order_by ?? 'rank';
    if (orderBy !== 'rank' && orderBy !== 'recent') throw badJson('order_by must be rank or recent');
    const keys: string[] = crit.keys ?? ['content.body', 'content.name', 'content.topic'];
    const filter = crit.filter ?? {};
    const limit = Math.min(typeof filter.limit === 'number' ? filter.limit : 10, 100);
    const term = crit.search_term.toLowerCase();
    const words = term.split(/\s+/).filter((w: string) => w !== '');

    let rooms = store.roomsOf(s.user.userId);
    if (Array.isArray(filter.rooms)) rooms = rooms.filter((x) => filter.rooms.includes(x.roomId));
    if (Array.isArray(filter.not_rooms)) rooms = rooms.filter((x) => !filter.not_rooms.includes(x.roomId));

    const hits: { room: Room; ev: StoredEvent; rank: number }[] = [];
    for (const room of rooms) {
      for (const ev of room.events) {
        if (ev.redactedBy) continue;
        if (Array.isArray(filter.types) && !filter.types.includes(ev.type)) continue;
        if (Array.isArray(filter.not_types) && filter.not_types.includes(ev.type)) continue;
        if (Array.isArray(filter.senders) && !filter.senders.includes(ev.sender)) continue;
        let rank = 0;
        for (const key of keys) {
          const field = key.startsWith('content.') ? ev.content[key.slice('content.'.length)] : undefined;
          if (typeof field !== 'string') continue;
          const text = field.toLowerCase();
          if (words.length > 0 && words.every((w: string) => text.includes(w))) {
            rank += words.reduce((n: number, w: string) => n + text.split(w).length - 1, 0);
          }
        }
        if (rank > 0 && canSee(store, room, s.user.userId, ev)) hits.push({ room, ev, rank });
      }
    }
    hits.sort((a, b) => (orderBy === 'rank' && b.rank !== a.rank ? b.rank - a.rank : b.ev.pos - a.ev.pos));
    const nextRaw = ctx.query.get('next_batch');
    const offset = nextRaw === null ? 0 : /^\d+$/.test(nextRaw) ? Number(nextRaw) : NaN;
    if (Number.isNaN(offset)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid next_batch');
    const page = hits.slice(offset, offset + limit);
    const context = crit.event_context;
    const viewer = { userId: s.user.userId, deviceId: s.device.deviceId };
    const results = page.map(({ room, ev, rank }) => {
      const result: Json = { rank, result: serializeEvent(store, room, ev, { viewer }) };
      if (context) {
        const before = Math.min(Number(context.before_limit ?? 5), 20);
        const after = Math.min(Number(context.after_limit ?? 5), 20);
        const visible = room.events.filter((e) => canSee(store, room, s.user.userId, e));
        const i = visible.indexOf(ev);
        const eb = visible.slice(Math.max(0, i - before), i).reverse();
        const ea = visible.slice(i + 1, i + 1 + after);
        const c: Json = {
          events_before: eb.map((e) => serializeEvent(store, room, e, { viewer })),
          events_after: ea.map((e) => serializeEvent(store, room, e, { viewer })),
          start: `t${(eb.length ? eb[eb.length - 1].pos : ev.pos) - 1}`,
          end: `t${ea.length ? ea[ea.length - 1].pos : ev.pos}`,
        };
        if (context.include_profile) {
          c.profile_info = {};
          for (const e of [ev, ...eb, ...ea]) {
            const m = store.stateAt(room, e.pos).get(stateKey('m.room.member', e.sender))?.content;
            if (m) c.profile_info[e.sender] = { displayname: m.displayname ?? null, avatar_url: m.avatar_url ?? null };
          }
        }
        result.context = c;
      }
      return result;
    });
    const out: Json = { results, count: hits.length, highlights: words };
    if (offset + limit < hits.length) out.next_batch = String(offset + limit);
    if (crit.include_state) {
      out.state = {};
      for (const room of new Set(page.map((p) => p.room))) {
        out.state[room.roomId] = [...room.state.values()].map((e) => serializeEvent(store, room, e, { viewer }));
      }
    }
    return { search_categories: { room_events: out } };
  });

  r.addVersions('POST', V, `${C}/{version}/user_directory/search`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    if (typeof body.search_term !== 'string') throw badJson('Missing search_term');
    const limit = typeof body.limit === 'number' ? Math.max(0, Math.min(body.limit, 50)) : 10;
    const term = body.search_term.toLowerCase().trim();
    const candidates = hs.config.userDirectorySearchAll ? new Set(store.users.keys()) : directoryScope(store, s.user.userId);
    const matches = [...candidates]
      .map((id) => store.users.get(id)!)
      .filter((u) => u && !u.deactivated)
      .filter((u) => u.userId.toLowerCase().includes(term) || (u.displayname ?? '').toLowerCase().includes(term))
      .sort((a, b) => a.userId.localeCompare(b.userId));
    return {
      results: matches.slice(0, limit).map((u) => {
        const o: Json = { user_id: u.userId };
        if (u.displayname !== undefined) o.display_name = u.displayname;
        if (u.avatarUrl !== undefined) o.avatar_url = u.avatarUrl;
        return o;
      }),
      limited: matches.length > limit,
    };
  });

  const publicRooms = (limit: number, since: string | null, term: string) => {
    const rooms = [...store.rooms.values()]
      .filter((x) => x.published)
      .map((x) => summary(store, x, []))
      .filter(
        (x) =>
          term === '' ||
          String(x.name ?? '')
            .toLowerCase()
            .includes(term) ||
          String(x.topic ?? '')
            .toLowerCase()
            .includes(term),
      )
      .sort((a, b) => b.num_joined_members - a.num_joined_members || String(a.room_id).localeCompare(String(b.room_id)));
    const offset = since === null ? 0 : /^p\d+$/.test(since) ? Number(since.slice(1)) : NaN;
    if (Number.isNaN(offset)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid since token');
    const chunk = rooms
      .slice(offset, offset + limit)
      .map(({ children_state: _c, room_type, ...rest }) => (room_type ? { ...rest, room_type } : rest));
    const out: Json = { chunk, total_room_count_estimate: rooms.length };
    if (offset + limit < rooms.length) out.next_batch = `p${offset + limit}`;
    if (offset > 0) out.prev_batch = `p${Math.max(0, offset - limit)}`;
    return out;
  };
  r.addVersions('GET', V, `${C}/{version}/publicRooms`, (ctx) => publicRooms(ctx.intParam('limit', 100)!, ctx.query.get('since'), ''));
  r.addVersions('POST', V, `${C}/{version}/publicRooms`, (ctx) => {
    ctx.session();
    const body = ctx.json();
    return publicRooms(
      typeof body.limit === 'number' ? body.limit : 100,
      body.since ?? null,
      String(body.filter?.generic_search_term ?? '').toLowerCase(),
    );
  });
  r.addVersions('GET', V, `${C}/{version}/directory/list/room/{roomId}`, (ctx) => {
    const room = store.rooms.get(ctx.params.roomId);
    if (!room) throw notFound('Unknown room');
    return { visibility: room.published ? 'public' : 'private' };
  });
  r.addVersions('PUT', V, `${C}/{version}/directory/list/room/{roomId}`, (ctx) => {
    const s = ctx.session();
    const room = store.rooms.get(ctx.params.roomId);
    if (!room) throw notFound('Unknown room');
    const body = ctx.json();
    if (body.visibility !== 'public' && body.visibility !== 'private') throw badJson('Invalid visibility');
    const pl = room.state.get(stateKey('m.room.power_levels', ''))?.content;
    const level = pl?.users?.[s.user.userId] ?? pl?.users_default ?? 0;
    if (store.membership(room, s.user.userId) !== 'join' || level < (pl?.state_default ?? 50)) {
      throw forbidden('You are not allowed to change the room directory visibility');
    }
    room.published = body.visibility === 'public';
    return {};
  });
}

function childEvents(room: Room): StoredEvent[] {
  return [...room.state.values()].filter((e) => e.type === 'm.space.child' && Array.isArray(e.content.via) && e.content.via.length > 0);
}

function accessible(store: Store, room: Room, userId: string): boolean {
  const m = store.membership(room, userId);
  if (m === 'join' || m === 'invite') return true;
  const joinRule = room.state.get(stateKey('m.room.join_rules', ''))?.content;
  if (joinRule?.join_rule === 'public' || joinRule?.join_rule === 'knock') return true;
  if (room.state.get(stateKey('m.room.history_visibility', ''))?.content.history_visibility === 'world_readable') return true;
  if ((joinRule?.join_rule === 'restricted' || joinRule?.join_rule === 'knock_restricted') && Array.isArray(joinRule.allow)) {
    return joinRule.allow.some((a: Json) => {
      const other = typeof a?.room_id === 'string' ? store.rooms.get(a.room_id) : undefined;
      return other !== undefined && store.membership(other, userId) === 'join';
    });
  }
  return false;
}

function summary(store: Store, room: Room, children: StoredEvent[]): Json {
  const st = (t: string) => room.state.get(stateKey(t, ''))?.content;
  const out: Json = {
    room_id: room.roomId,
    num_joined_members: store.joinedMembers(room).length,
    world_readable: st('m.room.history_visibility')?.history_visibility === 'world_readable',
    guest_can_join: st('m.room.guest_access')?.guest_access === 'can_join',
    join_rule: st('m.room.join_rules')?.join_rule ?? 'invite',
    children_state: children.map((c) => ({
      type: c.type,
      state_key: c.state_key,
      content: c.content,
      sender: c.sender,
      origin_server_ts: c.origin_server_ts,
    })),
  };
  const name = st('m.room.name')?.name;
  if (typeof name === 'string') out.name = name;
  const topic = st('m.room.topic')?.topic;
  if (typeof topic === 'string') out.topic = topic;
  const avatar = st('m.room.avatar')?.url;
  if (typeof avatar === 'string') out.avatar_url = avatar;
  const alias = st('m.room.canonical_alias')?.alias;
  if (typeof alias === 'string') out.canonical_alias = alias;
  const type = st('m.room.create')?.type;
  if (typeof type === 'string') out.room_type = type;
  const enc = st('m.room.encryption')?.algorithm;
  if (typeof enc === 'string') out.encryption = enc;
  out.room_version = room.version;
  return out;
}

/** Users sharing a room with the searcher, or in a public room. */
function directoryScope(store: Store, userId: string): Set<string> {
  const out = store.usersSharingRooms(userId);
  for (const room of store.rooms.values()) {
    if (room.state.get(stateKey('m.room.join_rules', ''))?.content.join_rule !== 'public') continue;
    for (const m of store.joinedMembers(room)) out.add(m);
  }
  return out;
}
