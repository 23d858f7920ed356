// Authorisation of new events against the room's current state: membership transitions,
// power levels and redactions, as the room-version auth rules describe them.

import { forbidden, MatrixError } from './errors';
import { stateKey, type Json, type Room, type Store } from './store';

export interface NewEvent {
  sender: string;
  type: string;
  state_key?: string;
  content: Json;
  redacts?: string;
}

export interface PowerLevels {
  users: Record<string, number>;
  users_default: number;
  events: Record<string, number>;
  events_default: number;
  state_default: number;
  ban: number;
  kick: number;
  redact: number;
  invite: number;
  notifications: Record<string, number>;
}

const num = (v: unknown, d: number) =>
  typeof v === 'number' && Number.isInteger(v) ? v : typeof v === 'string' && /^-?\d+$/.test(v) ? Number(v) : d;

export function powerLevels(room: Room): PowerLevels {
  const ev = room.state.get(stateKey('m.room.power_levels', ''));
  if (!ev) {
    const create = room.state.get(stateKey('m.room.create', ''));
    const creator = create ? (create.content.creator ?? create.sender) : '';
    return {
      users: creator ? { [creator]: 100 } : {},
      users_default: 0,
      events: {},
      events_default: 0,
      state_default: 0,
      ban: 50,
      kick: 50,
      redact: 50,
      invite: 0,
      notifications: { room: 50 },
    };
  }
  const c = ev.content;
  const users: Record<string, number> = {};
  for (const [k, v] of Object.entries(c.users ?? {})) users[k] = num(v, 0);
  const events: Record<string, number> = {};
  for (const [k, v] of Object.entries(c.events ?? {})) events[k] = num(v, 0);
  return {
    users,
    users_default: num(c.users_default, 0),
    events,
    events_default: num(c.events_default, 0),
    state_default: num(c.state_default, 50),
    ban: num(c.ban, 50),
    kick: num(c.kick, 50),
    redact: num(c.redact, 50),
    invite: num(c.invite, 0),
    notifications: { room: num(c.notifications?.room, 50) },
  };
}

export function userLevel(pl: PowerLevels, userId: string): number {
  return pl.users[userId] ?? pl.users_default;
}

export function requiredLevel(pl: PowerLevels, type: string, isState: boolean): number {
  return pl.events[type] ?? (isState ? pl.state_default : pl.events_default);
}

/** Throws `M_FORBIDDEN` when the event may not be added to the room now. */
export function authorize(store: Store, room: Room, ev: NewEvent): void {
  if (ev.type === 'm.room.create') {
    if (room.events.length > 0) throw forbidden('Room already has a create event');
    return;
  }
  if (ev.type === 'm.room.member') return authorizeMembership(store, room, ev);

  const pl = powerLevels(room);
  if (store.membership(room, ev.sender) !== 'join') {
    throw forbidden(`User ${ev.sender} not in room ${room.roomId}`);
  }
  const level = userLevel(pl, ev.sender);
  const isState = ev.state_key !== undefined;
  const needed = requiredLevel(pl, ev.type, isState);
  if (level < needed) {
    throw forbidden(
      `You don't have permission to ${isState ? 'post that to the room' : 'send that event'}. user_level (${level}) < send_level (${needed})`,
    );
  }
  if (isState && ev.state_key!.startsWith('@') && ev.state_key !== ev.sender) {
    throw forbidden('You are not allowed to set others state');
  }
  if (ev.type === 'm.room.power_levels') checkPowerLevelChange(pl, level, ev);
  if (ev.type === 'm.room.redaction') {
    const target = ev.redacts ? room.byId.get(ev.redacts) : undefined;
    if (target && target.sender !== ev.sender && level < pl.redact) {
      throw forbidden(`You don't have permission to redact events. user_level (${level}) < redact_level (${pl.redact})`);
    }
  }
}

function checkPowerLevelChange(old: PowerLevels, senderLevel: number, ev: NewEvent): void {
  const c = ev.content;
  for (const [k, v] of Object.entries(c.users ?? {})) {
    if (!/^@[^:]+:.+$/.test(k)) throw new MatrixError(400, 'M_BAD_JSON', `Not a valid user ID: ${k}`);
    if (typeof v !== 'number' || !Number.isInteger(v)) throw new MatrixError(400, 'M_BAD_JSON', 'Power levels must be integers');
  }
  const check = (what: string, before: number | undefined, after: number | undefined) => {
    if (before === after) return;
    if ((before ?? -Infinity) > senderLevel || (after ?? -Infinity) > senderLevel) {
      throw forbidden(`You don't have permission to change ${what} to a level above your own`);
    }
  };
  const next = {
    users_default: c.users_default,
    events_default: c.events_default,
    state_default: c.state_default,
    ban: c.ban,
    kick: c.kick,
    redact: c.redact,
    invite: c.invite,
  } as Record<string, number | undefined>;
  const defaults: Record<string, number> = { users_default: 0, events_default: 0, state_default: 50, ban: 50, kick: 50, redact: 50, invite: 0 };
  for (const key of Object.keys(next)) {
    check(key, (old as unknown as Record<string, number>)[key], num(next[key], defaults[key]));
  }
  const evTypes = new Set([...Object.keys(old.events), ...Object.keys(c.events ?? {})]);
  for (const t of evTypes) check(`event ${t}`, old.events[t], c.events?.[t] === undefined ? undefined : num(c.events[t], 0));
  const users = new Set([...Object.keys(old.users), ...Object.keys(c.users ?? {})]);
  for (const u of users) {
    const before = old.users[u];
    const after = c.users?.[u];
    if (before === after) continue;
    if (u !== ev.sender && before !== undefined && before >= senderLevel) {
      throw forbidden(`You don't have permission to change the level of ${u}`);
    }
    check(`the level of ${u}`, before, after);
  }
}

function authorizeMembership(store: Store, room: Room, ev: NewEvent): void {
  const target = ev.state_key;
  if (target === undefined || !/^@[^:]+:.+$/.test(target)) throw new MatrixError(400, 'M_BAD_JSON', 'Invalid state key for m.room.member');
  const membership = ev.content.membership;
  const senderMembership = store.membership(room, ev.sender);
  const targetMembership = store.membership(room, target);
  const pl = powerLevels(room);
  const senderLevel = userLevel(pl, ev.sender);
  const targetLevel = userLevel(pl, target);
  const joinRule = room.state.get(stateKey('m.room.join_rules', ''))?.content.join_rule ?? 'invite';

  switch (membership) {
    case 'join': {
      if (ev.sender !== target) throw forbidden('Cannot force another user to join.');
      // The creator's own first join.
      const create = room.state.get(stateKey('m.room.create', ''));
      if (room.events.length === 1 && create && create.sender === target) return;
      if (targetMembership === 'ban') throw forbidden('You are banned from this room');
      if (targetMembership === 'join' || targetMembership === 'invite') return;
      if (joinRule === 'public') return;
      if ((joinRule === 'restricted' || joinRule === 'knock_restricted') && restrictedAllows(store, room, target)) return;
      throw forbidden('You are not invited to this room.');
    }
    case 'invite': {
      if (senderMembership !== 'join') throw forbidden(`${ev.sender} not in room ${room.roomId}.`);
      if (targetMembership === 'ban') throw forbidden(`${target} is banned from the room`);
      if (targetMembership === 'join') throw forbidden(`${target} is already in the room.`);
      if (senderLevel < pl.invite) {
        throw forbidden(`You don't have permission to invite users. user_level (${senderLevel}) < invite_level (${pl.invite})`);
      }
      return;
    }
    case 'leave': {
      if (ev.sender === target) {
        if (targetMembership !== 'join' && targetMembership !== 'invite' && targetMembership !== 'knock') {
          throw forbidden(`User ${target} is not in room ${room.roomId}`);
        }
        return;
      }
      if (senderMembership !== 'join') throw forbidden(`${ev.sender} not in room ${room.roomId}.`);
      if (targetMembership === 'ban') {
        if (senderLevel < pl.ban) throw forbidden("You don't have permission to unban users");
        return;
      }
      if (senderLevel < pl.kick || targetLevel >= senderLevel) {
        throw forbidden('You cannot kick user ' + target + '.');
      }
      if (targetMembership !== 'join' && targetMembership !== 'invite' && targetMembership !== 'knock') {
        throw forbidden(`${target} is not in the room`);
      }
      return;
    }
    case 'ban': {
      if (senderMembership !== 'join') throw forbidden(`${ev.sender} not in room ${room.roomId}.`);
      if (senderLevel < pl.ban || targetLevel >= senderLevel) throw forbidden("You don't have permission to ban this user");
      return;
    }
    case 'knock': {
      if (ev.sender !== target) throw forbidden('Cannot knock for another user');
      if (joinRule !== 'knock' && joinRule !== 'knock_restricted') throw forbidden('You are not allowed to knock on this room');
      if (targetMembership === 'ban' || targetMembership === 'join') throw forbidden('You cannot knock on this room');
      return;
    }
    default:
      throw new MatrixError(400, 'M_BAD_JSON', `Unknown membership ${String(membership)}`);
  }
}

function restrictedAllows(store: Store, room: Room, userId: string): boolean {
  const allow = room.state.get(stateKey('m.room.join_rules', ''))?.content.allow;
  if (!Array.isArray(allow)) return false;
  for (const a of allow) {
    if (a?.type !== 'm.room_membership' || typeof a.room_id !== 'string') continue;
    const other = store.rooms.get(a.room_id);
    if (other && store.membership(other, userId) === 'join') return true;
  }
  return false;
}
