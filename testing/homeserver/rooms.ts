// Room endpoints: creation, membership, state, sending, redaction, members and aliases.

import { badJson, forbidden, MatrixError, missingParam, notFound, unknown } from './errors';
import type { Homeserver } from './homeserver';
import type { RequestContext, Session } from './context';
import { changeMembership, createRoom, redactEvent, resolveRoom, sendEvent, setState } from './room-actions';
import { serializeEvent, visibleUntil } from './timeline';
import { parseToken } from './room-history';
import { stateKey, type Json, type Room } from './store';

const C = '/_matrix/client';
const V = ['r0', 'v3'];
const USER_ID = /^@[^:]+:.+$/;

export function registerRoomRoutes(hs: Homeserver): void {
  const r = hs.router;
  const store = hs.store;

  r.addVersions('POST', V, `${C}/{version}/createRoom`, (ctx) => {
    const s = ctx.session();
    const body = ctx.json();
    for (const k of ['initial_state', 'invite']) {
      if (body[k] !== undefined && !Array.isArray(body[k])) throw badJson(`${k} must be a list`);
    }
    for (const k of ['creation_content', 'power_level_content_override']) {
      if (body[k] !== undefined && (typeof body[k] !== 'object' || body[k] === null || Array.isArray(body[k]))) {
        throw badJson(`${k} must be an object`);
      }
    }
    const room = createRoom(store, s.user, body, hs.config.defaultRoomVersion);
    return { room_id: room.roomId };
  });

  const join = (ctx: RequestContext, idOrAlias: string) => {
    const s = ctx.session();
    const room = resolveRoom(store, idOrAlias);
    const body = ctx.json();
    changeMembership(store, room, s.user.userId, s.user.userId, 'join', typeof body.reason === 'string' ? { reason: body.reason } : {});
    return { room_id: room.roomId };
  };
  r.addVersions('POST', V, `${C}/{version}/join/{roomIdOrAlias}`, (ctx) => join(ctx, ctx.params.roomIdOrAlias));
  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/join`, (ctx) => join(ctx, ctx.params.roomId));

  const roomOf = (ctx: RequestContext) => {
    const room = store.rooms.get(ctx.params.roomId);
    if (!room) {
      if (!ctx.params.roomId.startsWith('!')) throw new MatrixError(400, 'M_INVALID_PARAM', `${ctx.params.roomId} is not a valid room ID`);
      throw forbidden(`User not in room ${ctx.params.roomId}`);
    }
    return room;
  };

  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/leave`, (ctx) => {
    const s = ctx.session();
    const room = store.rooms.get(ctx.params.roomId);
    if (!room) throw notFound('Not a known room');
    const body = ctx.json();
    changeMembership(store, room, s.user.userId, s.user.userId, 'leave', typeof body.reason === 'string' ? { reason: body.reason } : {});
    return {};
  });

  const targetAction =
    (membership: string, requireTarget = true) =>
    (ctx: RequestContext) => {
      const s = ctx.session();
      const room = roomOf(ctx);
      const body = ctx.json();
      if (typeof body.user_id !== 'string') throw missingParam('Missing user_id');
      if (!USER_ID.test(body.user_id)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid user_id');
      const extra: Json = typeof body.reason === 'string' ? { reason: body.reason } : {};
      if (membership === 'unban') {
        if (store.membership(room, body.user_id) !== 'ban') throw forbidden(`${body.user_id} is not banned`);
        changeMembership(store, room, s.user.userId, body.user_id, 'leave', extra);
        return {};
      }
      if (requireTarget && membership === 'leave' && store.membership(room, body.user_id) === undefined) {
        throw forbidden(`${body.user_id} is not in the room`);
      }
      changeMembership(store, room, s.user.userId, body.user_id, membership, extra);
      return {};
    };
  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/invite`, targetAction('invite'));
  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/kick`, targetAction('leave'));
  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/ban`, targetAction('ban', false));
  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/unban`, targetAction('unban'));

  r.addVersions('POST', V, `${C}/{version}/rooms/{roomId}/forget`, (ctx) => {
    const s = ctx.session();
    const room = store.rooms.get(ctx.params.roomId);
    if (!room) throw notFound('Not a known room');
    const m = store.membership(room, s.user.userId);
    if (m === 'join' || m === 'invite') throw unknown(`User ${s.user.userId} is in room ${room.roomId}`);
    room.forgotten.add(s.user.userId);
    return {};
  });

  r.addVersions('GET', V, `${C}/{version}/joined_rooms`, (ctx) => {
    const s = ctx.session();
    return { joined_rooms: store.roomsOf(s.user.userId).map((x) => x.roomId) };
  });

  // State.
  const readableState = (ctx: RequestContext, s: Session, room: Room) => {
    const until = visibleUntil(store, room, s.user.userId);
    const visibility = room.state.get(stateKey('m.room.history_visibility', ''))?.content.history_visibility;
    if (visibility === 'world_readable') return room.state;
    const m = store.membership(room, s.user.userId);
    if (m === 'join') return room.state;
    if (m === 'leave' || m === 'ban') return store.stateAt(room, until);
    throw forbidden(`User ${s.user.userId} not in room ${ctx.params.roomId}, and room previews are disabled`);
  };

  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/state`, (ctx) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    const state = readableState(ctx, s, room);
    return [...state.values()].map((e) => serializeEvent(store, room, e, { viewer: { userId: s.user.userId } }));
  });

  const getState = (ctx: RequestContext, key: string) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    const state = readableState(ctx, s, room);
    const ev = state.get(stateKey(ctx.params.type, key));
    if (!ev) throw notFound('Event not found.');
    if (ctx.query.get('format') === 'event') return serializeEvent(store, room, ev, { viewer: { userId: s.user.userId } });
    return ev.content;
  };
  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/state/{type}`, (ctx) => getState(ctx, ''));
  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/state/{type}/{stateKey*}`, (ctx) => getState(ctx, ctx.params.stateKey));

  const putState = (ctx: RequestContext, key: string) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    const content = ctx.json();
    const type = ctx.params.type;
    if (type === 'm.room.member') {
      if (typeof content.membership !== 'string') throw badJson('Missing membership');
      const ev = sendEvent(store, room, { sender: s.user.userId, type, state_key: key, content });
      return { event_id: ev.event_id };
    }
    if (type === 'm.room.canonical_alias') checkAliases(hs, room, content);
    const ev = setState(store, room, s.user.userId, type, key, content);
    return { event_id: ev.event_id };
  };
  r.addVersions('PUT', V, `${C}/{version}/rooms/{roomId}/state/{type}`, (ctx) => putState(ctx, ''));
  r.addVersions('PUT', V, `${C}/{version}/rooms/{roomId}/state/{type}/{stateKey*}`, (ctx) => putState(ctx, ctx.params.stateKey));

  // Sending with idempotent transaction ids (per device).
  r.addVersions('PUT', V, `${C}/{version}/rooms/{roomId}/send/{type}/{txnId}`, (ctx) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    const content = ctx.json();
    const key = `${s.user.userId}\u0000${s.device.deviceId}\u0000${ctx.params.txnId}`;
    const seen = room.txns.get(key);
    if (seen) return { event_id: seen };
    const type = ctx.params.type;
    if (type === 'm.room.redaction') {
      if (typeof content.redacts !== 'string') throw badJson('Missing redacts');
      const ev = redactEvent(store, room, s.user.userId, content.redacts, content.reason, { txn: txnOf(s, ctx) });
      room.txns.set(key, ev.event_id);
      return { event_id: ev.event_id };
    }
    const ev = sendEvent(store, room, { sender: s.user.userId, type, content }, { txn: txnOf(s, ctx) });
    room.txns.set(key, ev.event_id);
    return { event_id: ev.event_id };
  });

  r.addVersions('PUT', V, `${C}/{version}/rooms/{roomId}/redact/{eventId}/{txnId}`, (ctx) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    const body = ctx.json();
    const key = `${s.user.userId}\u0000${s.device.deviceId}\u0000redact\u0000${ctx.params.txnId}`;
    const seen = room.txns.get(key);
    if (seen) return { event_id: seen };
    if (store.membership(room, s.user.userId) !== 'join') throw forbidden(`User ${s.user.userId} not in room ${room.roomId}`);
    const ev = redactEvent(store, room, s.user.userId, ctx.params.eventId, typeof body.reason === 'string' ? body.reason : undefined, {
      txn: txnOf(s, ctx),
    });
    room.txns.set(key, ev.event_id);
    return { event_id: ev.event_id };
  });

  // Members.
  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/members`, (ctx) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    let state = readableState(ctx, s, room);
    const at = ctx.query.get('at');
    if (at !== null) state = store.stateAt(room, Math.min(parseToken(at, 'at'), visibleUntil(store, room, s.user.userId)));
    const membership = ctx.query.get('membership');
    const notMembership = ctx.query.get('not_membership');
    const chunk = [...state.values()]
      .filter((e) => e.type === 'm.room.member')
      .filter((e) => membership === null || e.content.membership === membership)
      .filter((e) => notMembership === null || e.content.membership !== notMembership)
      .map((e) => serializeEvent(store, room, e, { viewer: { userId: s.user.userId } }));
    return { chunk };
  });

  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/joined_members`, (ctx) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    if (store.membership(room, s.user.userId) !== 'join') throw forbidden(`User ${s.user.userId} not in room ${room.roomId}`);
    const joined: Json = {};
    for (const id of store.joinedMembers(room)) {
      const c = store.memberEvent(room, id)!.content;
      joined[id] = { display_name: c.displayname ?? null, avatar_url: c.avatar_url ?? null };
    }
    return { joined };
  });

  // Aliases.
  r.addVersions('PUT', V, `${C}/{version}/directory/room/{alias}`, (ctx) => {
    const s = ctx.session();
    const alias = ctx.params.alias;
    if (!/^#[^:]+:.+$/.test(alias)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid alias');
    if (!alias.endsWith(`:${store.serverName}`)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Room alias must be local');
    const body = ctx.json();
    const room = store.rooms.get(body.room_id);
    if (!room) throw notFound('Room not found');
    if (store.membership(room, s.user.userId) !== 'join') throw forbidden('You must be in the room to create an alias for it');
    if (store.aliases.has(alias)) throw new MatrixError(409, 'M_UNKNOWN', `Room alias ${alias} already exists`);
    store.aliases.set(alias, room.roomId);
    return {};
  });
  r.addVersions('GET', V, `${C}/{version}/directory/room/{alias}`, (ctx) => {
    const id = store.aliases.get(ctx.params.alias);
    if (!id) throw notFound(`Room alias ${ctx.params.alias} not found`);
    return { room_id: id, servers: [store.serverName] };
  });
  r.addVersions('DELETE', V, `${C}/{version}/directory/room/{alias}`, (ctx) => {
    const s = ctx.session();
    const id = store.aliases.get(ctx.params.alias);
    if (!id) throw notFound('Room alias not found');
    const room = store.rooms.get(id)!;
    const pl = room.state.get(stateKey('m.room.power_levels', ''))?.content;
    const level = pl?.users?.[s.user.userId] ?? pl?.users_default ?? 0;
    if (level < (pl?.events?.['m.room.canonical_alias'] ?? pl?.state_default ?? 50)) {
      throw forbidden("You don't have permission to delete the alias.");
    }
    store.aliases.delete(ctx.params.alias);
    return {};
  });
  r.addVersions('GET', V, `${C}/{version}/rooms/{roomId}/aliases`, (ctx) => {
    const s = ctx.session();
    const room = roomOf(ctx);
    if (store.membership(room, s.user.userId) !== 'join') throw forbidden(`User ${s.user.userId} not in room ${room.roomId}`);
    return { aliases: [...store.aliases].filter(([, id]) => id === room.roomId).map(([a]) => a) };
  });
}

function txnOf(s: Session, ctx: RequestContext) {
  return { userId: s.user.userId, deviceId: s.device.deviceId, txnId: ctx.params.txnId };
}

function checkAliases(hs: Homeserver, room: Room, content: Json): void {
  const all = [content.alias, ...(Array.isArray(content.alt_aliases) ? content.alt_aliases : [])].filter((a) => a !== undefined);
  for (const a of all) {
    if (typeof a !== 'string' || !/^#[^:]+:.+$/.test(a)) throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid alias');
    if (hs.store.aliases.get(a) !== room.roomId) {
      throw new MatrixError(400, 'M_BAD_ALIAS', `Room alias ${a} does not point to the room`);
    }
  }
}
