// `/sync`: the long poll with `since`, filters, `full_state`, rooms (join/invite/leave/knock),
// ephemeral events, account data, presence, to-device messages and device lists.

import { MatrixError } from './errors';
import type { Homeserver } from './homeserver';
import type { Session } from './context';
import { matchesEvent, matchesRoom, matchesType, resolveFilter, type EventFilter } from './filter';
import { presenceContent, pushRules, setPresence } from './account';
import { parseToken } from './room-history';
import { canSee, relationOf, serializeEvent, strippedState } from './timeline';
import { stateKey, type Json, type Room, type StoredEvent, type Store } from './store';

const C = '/_matrix/client';
const NOTIFYING = new Set(['m.room.message', 'm.room.encrypted', 'm.sticker', 'm.call.invite', 'm.poll.start', 'org.matrix.msc3381.poll.start']);

export function registerSyncRoutes(hs: Homeserver): void {
  hs.router.addVersions('GET', ['r0', 'v3'], `${C}/{version}/sync`, async (ctx) => {
    const s = ctx.session();
    const filter = resolveFilter(s.user, ctx.query.get('filter'), hs.config.strictFilters);
    const sinceRaw = ctx.query.get('since');
    const since = sinceRaw !== null ? parseToken(sinceRaw, 'since') : null;
    if (since !== null && since > hs.store.pos) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid since token');
    const fullState = ctx.query.get('full_state') === 'true';
    const timeout = Math.min(Math.max(ctx.intParam('timeout', 0)!, 0), hs.config.maxSyncTimeoutMs);
    const presence = ctx.query.get('set_presence') ?? 'online';
    if (!['online', 'offline', 'unavailable'].includes(presence)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid set_presence');
    // As on real servers, each sync's presence wins over an earlier `PUT presence`: "unavailable"
    // holds only while the syncs say so too. `offline` leaves the state alone.
    if (presence !== 'offline' && s.user.presence.presence !== presence) {
      setPresence(hs, s.user, presence);
    } else if (presence !== 'offline') {
      s.user.presence.lastActive = Date.now();
    }

    // A sync with `since` acknowledges every to-device message handed out up to that point.
    if (since !== null) s.device.inbox = s.device.inbox.filter((m) => m.pos > since);

    const deadline = Date.now() + timeout;
    for (;;) {
      const body = buildSync(hs.store, s, filter, since, fullState);
      if (since === null || fullState || !isEmpty(body) || Date.now() >= deadline || hs.stopping.signal.aborted) return body;
      const closed = await waitForChange(hs, deadline - Date.now(), ctx.req.socket);
      if (closed) return body;
      // A device deleted or a token revoked while the poll waited ends the poll as every request ends.
      if (!hs.store.sessionForToken(s.accessToken)) {
        throw new MatrixError(401, 'M_UNKNOWN_TOKEN', 'Invalid access token passed.', { soft_logout: false });
      }
    }
  });
}

/** Waits for the next stream change; true when the client went away or the server stops. */
function waitForChange(hs: Homeserver, ms: number, socket: NodeJS.EventEmitter): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (closed: boolean) => {
      clearTimeout(timer);
      hs.store.off('change', onChange);
      socket.off('close', onClose);
      hs.stopping.signal.removeEventListener('abort', onClose);
      resolve(closed);
    };
    const onChange = () => done(false);
    const onClose = () => done(true);
    const timer = setTimeout(() => done(false), Math.max(0, ms));
    hs.store.on('change', onChange);
    socket.once('close', onClose);
    hs.stopping.signal.addEventListener('abort', onClose, { once: true });
  });
}

function isEmpty(body: Json): boolean {
  const rooms = body.rooms;
  return (
    Object.keys(rooms.join).length === 0 &&
    Object.keys(rooms.invite).length === 0 &&
    Object.keys(rooms.leave).length === 0 &&
    Object.keys(rooms.knock).length === 0 &&
    body.presence.events.length === 0 &&
    body.account_data.events.length === 0 &&
    body.to_device.events.length === 0 &&
    body.device_lists.changed.length === 0 &&
    body.device_lists.left.length === 0
  );
}

export function buildSync(store: Store, s: Session, filter: Json, since: number | null, fullState: boolean): Json {
  const now = store.pos;
  const me = s.user.userId;
  const viewer = { userId: me, deviceId: s.device.deviceId };
  const roomFilter: Json = filter.room ?? {};
  const rooms: Json = { join: {}, invite: {}, leave: {}, knock: {} };

  for (const room of store.rooms.values()) {
    if (!matchesRoom(roomFilter, room.roomId)) continue;
    const own = store.memberEvent(room, me);
    if (!own) continue;
    const membership = own.content.membership;
    if (membership === 'join') {
      const section = joinedRoom(store, room, viewer, roomFilter, since, fullState, own, now);
      if (section) rooms.join[room.roomId] = section;
    } else if (membership === 'invite' || membership === 'knock') {
      if (since !== null && own.pos <= since && !fullState) continue;
      const events = strippedState(store, room, me);
      if (membership === 'invite') rooms.invite[room.roomId] = { invite_state: { events } };
      else rooms.knock[room.roomId] = { knock_state: { events } };
    } else {
      if (room.forgotten.has(me)) continue;
      if (since === null ? !roomFilter.include_leave : own.pos <= since) continue;
      rooms.leave[room.roomId] = leftRoom(store, room, viewer, roomFilter, since, own);
    }
  }

  const presenceFilter: EventFilter | undefined = filter.presence;
  const presence: Json[] = [];
  if (matchesType(presenceFilter, 'm.presence')) {
    for (const id of store.usersSharingRooms(me)) {
      const u = store.users.get(id);
      if (!u || u.presence.pos === 0 || u.presence.pos <= (since ?? 0)) continue;
      if (!matchesEvent(presenceFilter, { type: 'm.presence', sender: id, content: {} })) continue;
      presence.push({ type: 'm.presence', sender: id, content: presenceContent(u, store.serving.presenceProfile ?? true) });
    }
  }

  const accountFilter: EventFilter | undefined = filter.account_data;
  const accountData: Json[] = [];
  for (const [type, v] of s.user.accountData) {
    if (v.pos > (since ?? 0) && matchesType(accountFilter, type)) accountData.push({ type, content: v.content });
  }
  if ((since === null || s.user.pushRulesPos > since) && matchesType(accountFilter, 'm.push_rules')) {
    accountData.push({ type: 'm.push_rules', content: { global: pushRules(s.user) } });
  }

  const otkCounts: Record<string, number> = { signed_curve25519: 0 };
  for (const k of s.device.oneTimeKeys) otkCounts[k.algorithm] = (otkCounts[k.algorithm] ?? 0) + 1;
  const unusedFallback = [...s.device.fallbackKeys].filter(([, v]) => !v.used).map(([alg]) => alg);

  return {
    next_batch: `s${now}`,
    rooms,
    presence: { events: presence },
    account_data: { events: accountData },
    to_device: { events: s.device.inbox.map((m) => m.event) },
    device_lists: deviceLists(store, me, since, now),
    device_one_time_keys_count: otkCounts,
    device_unused_fallback_key_types: unusedFallback,
    'org.matrix.msc2732.device_unused_fallback_key_types': unusedFallback,
  };
}

function stateFilterOf(roomFilter: Json): EventFilter | undefined {
  return roomFilter.state;
}

/** Up to `limit` visible events with position in (lower, upper], oldest first; and whether more exist. */
function recentEvents(store: Store, room: Room, userId: string, f: EventFilter | undefined, lower: number, upper: number, limit: number) {
  const picked: StoredEvent[] = [];
  let limited = false;
  for (let i = room.events.length - 1; i >= 0; i -= 1) {
    const e = room.events[i];
    if (e.pos > upper) continue;
    if (e.pos <= lower) break;
    if (!matchesEvent(f, e) || !canSee(store, room, userId, e)) continue;
    if (picked.length === limit) {
      limited = true;
      break;
    }
    picked.push(e);
  }
  return { events: picked.reverse(), limited };
}

function stateList(
  store: Store,
  room: Room,
  state: Map<string, StoredEvent>,
  f: EventFilter | undefined,
  viewer: { userId: string; deviceId: string },
  skip?: Map<string, StoredEvent>,
): Json[] {
  const out: Json[] = [];
  for (const [key, ev] of state) {
    if (skip && skip.get(key) === ev) continue;
    if (!matchesEvent(f, ev)) continue;
    out.push(serializeEvent(store, room, ev, { viewer, omitRoomId: true }));
  }
  return out;
}

function joinedRoom(
  store: Store,
  room: Room,
  viewer: { userId: string; deviceId: string },
  roomFilter: Json,
  since: number | null,
  fullState: boolean,
  own: StoredEvent,
  now: number,
): Json | undefined {
  const me = viewer.userId;
  const timelineFilter: EventFilter | undefined = roomFilter.timeline;
  const limit = Math.min(timelineFilter?.limit ?? 10, 1000);
  // Joined since the last sync (not merely a changed profile): the room starts afresh.
  const newlyJoined = since !== null && own.pos > since && store.membershipAt(room, me, since) !== 'join';
  const incremental = since !== null && !newlyJoined;
  const lower = incremental ? since! : 0;
  const { events, limited } = recentEvents(store, room, me, timelineFilter, lower, now, limit);
  const startPos = events.length > 0 ? events[0].pos - 1 : now;
  const stateFilter = stateFilterOf(roomFilter);

  let state: Json[] = [];
  if (!incremental || fullState) {
    state = stateList(store, room, store.stateAt(room, startPos), stateFilter, viewer);
  } else if (limited) {
    state = stateList(store, room, store.stateAt(room, startPos), stateFilter, viewer, store.stateAt(room, since!));
  }

  const ephemeral: Json[] = [];
  const ephemeralFilter: EventFilter | undefined = roomFilter.ephemeral;
  if ((since === null || room.typingPos > since) && matchesType(ephemeralFilter, 'm.typing')) {
    const typing = [...room.typing.keys()];
    if (since !== null || typing.length > 0) ephemeral.push({ type: 'm.typing', content: { user_ids: typing } });
  }
  if (matchesType(ephemeralFilter, 'm.receipt')) {
    const content: Json = {};
    for (const rc of room.receipts.values()) {
      if (rc.pos <= (since ?? 0) && !newlyJoined) continue;
      if (rc.type === 'm.read.private' && rc.userId !== me) continue;
      const byType = (content[rc.eventId] ??= {});
      const byUser = (byType[rc.type] ??= {});
      byUser[rc.userId] = rc.threadId !== undefined ? { ts: rc.ts, thread_id: rc.threadId } : { ts: rc.ts };
    }
    if (Object.keys(content).length > 0) ephemeral.push({ type: 'm.receipt', content });
  }

  const accountData: Json[] = [];
  const accountFilter: EventFilter | undefined = roomFilter.account_data;
  for (const [type, v] of store.users.get(me)?.roomAccountData.get(room.roomId) ?? []) {
    if ((v.pos > (since ?? 0) || newlyJoined) && matchesType(accountFilter, type)) accountData.push({ type, content: v.content });
  }

  if (incremental && !fullState && events.length === 0 && state.length === 0 && ephemeral.length === 0 && accountData.length === 0) {
    return undefined;
  }
  return {
    summary: roomSummary(room, me),
    timeline: {
      events: events.map((e) => serializeEvent(store, room, e, { viewer, omitRoomId: true })),
      limited,
      prev_batch: `t${startPos}`,
    },
    state: { events: state },
    ephemeral: { events: ephemeral },
    account_data: { events: accountData },
    ...unreadSection(store, room, me, timelineFilter?.unread_thread_notifications === true),
  };
}

function unreadSection(store: Store, room: Room, me: string, perThread: boolean): Json {
  if (!perThread) return { unread_notifications: unreadCounts(store, room, me) };
  const byThread = unreadCounts(store, room, me, true);
  const main = byThread.get('main') ?? { notification_count: 0, highlight_count: 0 };
  byThread.delete('main');
  const out: Json = { unread_notifications: main };
  if (byThread.size > 0) out.unread_thread_notifications = Object.fromEntries(byThread);
  return out;
}

function leftRoom(
  store: Store,
  room: Room,
  viewer: { userId: string; deviceId: string },
  roomFilter: Json,
  since: number | null,
  own: StoredEvent,
): Json {
  const timelineFilter: EventFilter | undefined = roomFilter.timeline;
  const limit = Math.min(timelineFilter?.limit ?? 10, 1000);
  const { events, limited } = recentEvents(store, room, viewer.userId, timelineFilter, since ?? 0, own.pos, limit);
  const startPos = events.length > 0 ? events[0].pos - 1 : own.pos;
  const state =
    since === null || limited
      ? stateList(
          store,
          room,
          store.stateAt(room, startPos),
          stateFilterOf(roomFilter),
          viewer,
          since === null ? undefined : store.stateAt(room, since),
        )
      : [];
  return {
    timeline: { events: events.map((e) => serializeEvent(store, room, e, { viewer, omitRoomId: true })), limited, prev_batch: `t${startPos}` },
    state: { events: state },
    account_data: { events: [] },
  };
}

function roomSummary(room: Room, me: string): Json {
  const members = [...room.state.values()].filter((e) => e.type === 'm.room.member');
  const joined = members.filter((e) => e.content.membership === 'join');
  const invited = members.filter((e) => e.content.membership === 'invite');
  const summary: Json = { 'm.joined_member_count': joined.length, 'm.invited_member_count': invited.length };
  const hasName = room.state.has(stateKey('m.room.name', '')) || room.state.has(stateKey('m.room.canonical_alias', ''));
  if (!hasName) {
    summary['m.heroes'] = [...joined, ...invited]
      .map((e) => e.state_key!)
      .filter((id) => id !== me)
      .sort()
      .slice(0, 5);
  }
  return summary;
}

type Counts = { notification_count: number; highlight_count: number };

/**
 * Notification counts after the user's read receipts. Unthreaded: one count over the whole
 * room. Per thread: a map from thread root ('main' for the main timeline) to its counts, each
 * read up to the newest of the unthreaded receipt and that thread's receipt.
 */
export function unreadCounts(store: Store, room: Room, me: string): Counts;
export function unreadCounts(store: Store, room: Room, me: string, perThread: true): Map<string, Counts>;
export function unreadCounts(store: Store, room: Room, me: string, perThread = false): Counts | Map<string, Counts> {
  const own = store.memberEvent(room, me);
  let joinPos = 0;
  for (const e of room.events) if (e.type === 'm.room.member' && e.state_key === me && e.content.membership === 'join') joinPos = e.pos;
  let unthreaded = joinPos;
  const threadRead = new Map<string, number>();
  for (const rc of room.receipts.values()) {
    if (rc.userId !== me || (rc.type !== 'm.read' && rc.type !== 'm.read.private')) continue;
    const pos = room.byId.get(rc.eventId)?.pos ?? 0;
    if (rc.threadId === undefined || !perThread) unthreaded = Math.max(unthreaded, pos);
    else threadRead.set(rc.threadId, Math.max(threadRead.get(rc.threadId) ?? 0, pos));
  }
  const user = store.users.get(me);
  const names = [user?.localpart, own?.content.displayname].filter((x): x is string => typeof x === 'string' && x !== '').map((x) => x.toLowerCase());
  const out = new Map<string, Counts>();
  for (let i = room.events.length - 1; i >= 0; i -= 1) {
    const e = room.events[i];
    if (e.pos <= joinPos) break;
    const rel = relationOf(e);
    const thread = perThread && rel?.relType === 'm.thread' ? rel.eventId : 'main';
    if (e.pos <= Math.max(unthreaded, threadRead.get(thread) ?? 0)) continue;
    if (e.sender === me || e.redactedBy || !NOTIFYING.has(e.type)) continue;
    if (rel?.relType === 'm.replace' || e.content.msgtype === 'm.notice') continue;
    const counts = out.get(thread) ?? { notification_count: 0, highlight_count: 0 };
    out.set(thread, counts);
    counts.notification_count += 1;
    if (isHighlight(e, me, names)) counts.highlight_count += 1;
  }
  if (perThread) return out;
  return out.get('main') ?? { notification_count: 0, highlight_count: 0 };
}

function isHighlight(e: StoredEvent, me: string, names: string[]): boolean {
  const mentions = e.content['m.mentions'];
  if (mentions && typeof mentions === 'object') {
    return (Array.isArray(mentions.user_ids) && mentions.user_ids.includes(me)) || mentions.room === true;
  }
  if (typeof e.content.body !== 'string') return false;
  const body = e.content.body.toLowerCase();
  return names.some((n) => new RegExp(`(^|\\W)${n.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}(\\W|$)`).test(body));
}

function deviceLists(store: Store, me: string, since: number | null, now: number): { changed: string[]; left: string[] } {
  if (since === null) return { changed: [], left: [] };
  const sharing = store.usersSharingRooms(me);
  const changed = new Set<string>();
  const left = new Set<string>();
  for (const c of store.deviceListChanges) {
    if (c.pos > since && c.pos <= now && sharing.has(c.userId)) changed.add(c.userId);
  }
  for (const room of store.rooms.values()) {
    for (let i = room.events.length - 1; i >= 0; i -= 1) {
      const e = room.events[i];
      if (e.pos <= since) break;
      if (e.pos > now || e.type !== 'm.room.member') continue;
      const membership = e.content.membership;
      const prev = e.replaced?.content.membership;
      if (e.state_key === me) {
        const before = store.stateAt(room, e.pos - 1);
        const others = [...before.values()].filter((m) => m.type === 'm.room.member' && m.content.membership === 'join').map((m) => m.state_key!);
        if (membership === 'join' && prev !== 'join') for (const o of others) if (o !== me) changed.add(o);
        if (membership !== 'join' && prev === 'join') for (const o of others) if (!sharing.has(o)) left.add(o);
      } else if (membership !== 'join' && prev === 'join' && !sharing.has(e.state_key!)) {
        left.add(e.state_key!);
      }
    }
  }
  for (const l of left) changed.delete(l);
  left.delete(me);
  return { changed: [...changed].sort(), left: [...left].sort() };
}
