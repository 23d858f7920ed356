// Changing rooms: creating them, sending events through the auth rules, membership changes
// and redactions. Shared by the client API handlers and the test seeding.

import { authorize, type NewEvent } from './event-auth';
import { badJson, forbidden, MatrixError, notFound } from './errors';
import { redactContent } from './timeline';
import { stateKey, type Json, type Room, type StoredEvent, type Store, type User } from './store';

export const SUPPORTED_ROOM_VERSIONS = ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11'];

export interface SendOptions {
  txn?: { userId: string; deviceId: string; txnId: string };
  origin_server_ts?: number;
}

/** Authorises and appends one event; applies redactions. */
export function sendEvent(store: Store, room: Room, ev: NewEvent, opts: SendOptions = {}): StoredEvent {
  if (typeof ev.content !== 'object' || ev.content === null || Array.isArray(ev.content)) {
    throw badJson('Content must be a JSON object');
  }
  authorize(store, room, ev);
  const stored = store.appendEvent(room, {
    sender: ev.sender,
    type: ev.type,
    state_key: ev.state_key,
    content: ev.content,
    redacts: ev.redacts,
    txn: opts.txn,
    origin_server_ts: opts.origin_server_ts,
  });
  if (ev.type === 'm.room.redaction' && ev.redacts) {
    const target = room.byId.get(ev.redacts);
    if (target && !target.redactedBy) {
      target.redactedBy = stored;
      target.content = redactContent(room.version, target.type, target.content);
    }
  }
  if (ev.type === 'm.room.canonical_alias') {
    for (const alias of [ev.content.alias, ...(Array.isArray(ev.content.alt_aliases) ? ev.content.alt_aliases : [])]) {
      if (typeof alias === 'string' && !store.aliases.has(alias)) store.aliases.set(alias, room.roomId);
    }
  }
  return stored;
}

/** Sends a state event unless the same sender already set exactly this content. */
export function setState(store: Store, room: Room, sender: string, type: string, key: string, content: Json, opts: SendOptions = {}): StoredEvent {
  const current = room.state.get(stateKey(type, key));
  if (current && current.sender === sender && JSON.stringify(current.content) === JSON.stringify(content)) {
    authorize(store, room, { sender, type, state_key: key, content });
    return current;
  }
  return sendEvent(store, room, { sender, type, state_key: key, content }, opts);
}

function memberContent(user: User | undefined, membership: string, extra: Json = {}): Json {
  const content: Json = { membership, ...extra };
  if (membership === 'join' || membership === 'invite') {
    if (user?.displayname !== undefined) content.displayname = user.displayname;
    if (user?.avatarUrl !== undefined) content.avatar_url = user.avatarUrl;
  }
  return content;
}

export function changeMembership(store: Store, room: Room, sender: string, target: string, membership: string, extra: Json = {}): StoredEvent {
  if (membership === 'invite' && !store.users.has(target)) throw notFound(`Unknown user ${target}`);
  const user = store.users.get(target);
  const current = store.memberEvent(room, target);
  if (membership === 'join' && current?.content.membership === 'join') {
    // Joining again keeps the membership; only a changed profile makes a new event.
    const next = memberContent(user, 'join', extra);
    if (JSON.stringify(next) === JSON.stringify(current.content)) return current;
  }
  return sendEvent(store, room, { sender, type: 'm.room.member', state_key: target, content: memberContent(user, membership, extra) });
}

export interface CreateRoomRequest {
  preset?: string;
  visibility?: string;
  name?: string;
  topic?: string;
  room_alias_name?: string;
  room_version?: string;
  creation_content?: Json;
  initial_state?: { type: string; state_key?: string; content: Json }[];
  power_level_content_override?: Json;
  invite?: string[];
  is_direct?: boolean;
}

export function createRoom(store: Store, creator: User, req: CreateRoomRequest, defaultVersion: string): Room {
  const version = req.room_version ?? defaultVersion;
  if (typeof version !== 'string' || !SUPPORTED_ROOM_VERSIONS.includes(version)) {
    throw new MatrixError(400, 'M_UNSUPPORTED_ROOM_VERSION', 'Your homeserver does not support this room version');
  }
  const visibility = req.visibility ?? 'private';
  if (visibility !== 'public' && visibility !== 'private') throw badJson('Invalid visibility');
  const preset = req.preset ?? (visibility === 'public' ? 'public_chat' : 'private_chat');
  if (!['public_chat', 'private_chat', 'trusted_private_chat'].includes(preset)) throw badJson(`Invalid preset ${preset}`);
  for (const inv of req.invite ?? []) {
    if (typeof inv !== 'string' || !/^@[^:]+:.+$/.test(inv)) throw badJson(`Invalid user_id ${String(inv)}`);
    if (!store.users.has(inv)) throw notFound(`Unknown user ${inv}`);
  }
  let alias: string | undefined;
  if (req.room_alias_name !== undefined) {
    if (typeof req.room_alias_name !== 'string' || /[:\s]/.test(req.room_alias_name) || req.room_alias_name === '') {
      throw new MatrixError(400, 'M_INVALID_PARAM', 'Invalid characters in room alias');
    }
    alias = `#${req.room_alias_name}:${store.serverName}`;
    if (store.aliases.has(alias)) throw new MatrixError(400, 'M_ROOM_IN_USE', 'Room alias already taken');
  }
  for (const s of req.initial_state ?? []) {
    if (!s || typeof s.type !== 'string' || typeof s.content !== 'object') throw badJson('Invalid initial_state');
  }

  const room = store.newRoom(version);
  const sender = creator.userId;
  const createContent: Json = { ...(req.creation_content ?? {}), room_version: version };
  if (Number(version) < 11) createContent.creator = sender;
  else delete createContent.creator;
  const send = (type: string, content: Json, key = '') => sendEvent(store, room, { sender, type, state_key: key, content });

  send('m.room.create', createContent);
  changeMembership(store, room, sender, sender, 'join');

  const users: Record<string, number> = { [sender]: 100 };
  if (preset === 'trusted_private_chat') for (const inv of req.invite ?? []) users[inv] = 100;
  const pl: Json = {
    users,
    users_default: 0,
    events: {
      'm.room.name': 50,
      'm.room.power_levels': 100,
      'm.room.history_visibility': 100,
      'm.room.canonical_alias': 50,
      'm.room.avatar': 50,
      'm.room.tombstone': 100,
      'm.room.server_acl': 100,
      'm.room.encryption': 100,
    },
    events_default: 0,
    state_default: 50,
    ban: 50,
    kick: 50,
    redact: 50,
    invite: 50,
    historical: 100,
  };
  const override = req.power_level_content_override ?? {};
  const initialPl = req.initial_state?.find((s) => s.type === 'm.room.power_levels');
  send('m.room.power_levels', { ...pl, ...(initialPl?.content ?? {}), ...override });

  if (alias) {
    store.aliases.set(alias, room.roomId);
    send('m.room.canonical_alias', { alias });
  }
  send('m.room.join_rules', { join_rule: preset === 'public_chat' ? 'public' : 'invite' });
  send('m.room.history_visibility', { history_visibility: 'shared' });
  if (preset !== 'public_chat') send('m.room.guest_access', { guest_access: 'can_join' });

  for (const s of req.initial_state ?? []) {
    if (s.type === 'm.room.power_levels') continue;
    setState(store, room, sender, s.type, s.state_key ?? '', s.content);
  }
  if (req.name !== undefined) send('m.room.name', { name: req.name });
  if (req.topic !== undefined) {
    send('m.room.topic', { topic: req.topic, 'm.topic': [{ mimetype: 'text/plain', body: req.topic }] });
  }
  for (const inv of req.invite ?? []) {
    changeMembership(store, room, sender, inv, 'invite', req.is_direct ? { is_direct: true } : {});
  }
  room.published = visibility === 'public';
  return room;
}

/** Resolves a room id or alias to a known room. */
export function resolveRoom(store: Store, idOrAlias: string): Room {
  if (idOrAlias.startsWith('#')) {
    const id = store.aliases.get(idOrAlias);
    if (!id) throw notFound(`Room alias ${idOrAlias} not found`);
    return store.rooms.get(id)!;
  }
  if (!idOrAlias.startsWith('!')) throw new MatrixError(400, 'M_INVALID_PARAM', `${idOrAlias} was not legal room ID or room alias`);
  const room = store.rooms.get(idOrAlias);
  if (!room) throw notFound('No known servers');
  return room;
}

export function joinRoom(store: Store, user: User, room: Room): StoredEvent {
  return changeMembership(store, room, user.userId, user.userId, 'join');
}

/** Sends a redaction in the form of the room version. */
export function redactEvent(
  store: Store,
  room: Room,
  sender: string,
  targetId: string,
  reason: string | undefined,
  opts: SendOptions = {},
): StoredEvent {
  const target = room.byId.get(targetId);
  if (!target) throw notFound('Event not found.');
  const content: Json = {};
  if (reason !== undefined) content.reason = reason;
  if (Number(room.version) >= 11) content.redacts = targetId;
  if (target.type === 'm.room.create') throw forbidden('Cannot redact the create event');
  return sendEvent(store, room, { sender, type: 'm.room.redaction', content, redacts: targetId }, opts);
}

/** Updates the member events of every joined room after a profile change. */
export function propagateProfile(store: Store, user: User): void {
  for (const room of store.roomsOf(user.userId)) {
    try {
      changeMembership(store, room, user.userId, user.userId, 'join');
    } catch {
      // A room whose rules forbid the change keeps the old profile.
    }
  }
}
