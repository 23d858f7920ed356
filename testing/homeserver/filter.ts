// Event filters (sync filters, `/messages` filters): types, senders, rooms with `*` wildcards.

import { badJson, notFound } from './errors';
import type { Json, StoredEvent, User } from './store';

export interface EventFilter {
  types?: string[];
  not_types?: string[];
  senders?: string[];
  not_senders?: string[];
  rooms?: string[];
  not_rooms?: string[];
  limit?: number;
  contains_url?: boolean;
  lazy_load_members?: boolean;
  unread_thread_notifications?: boolean;
}

function globMatch(pattern: string, value: string): boolean {
  if (!pattern.includes('*')) return pattern === value;
  const re = new RegExp(
    '^' +
      pattern
        .split('*')
        .map((p) => p.replace(/[.+?^${}()|[\]\\]/g, '\\$&'))
        .join('.*') +
      '$',
  );
  return re.test(value);
}

export function matchesType(f: EventFilter | undefined, type: string): boolean {
  if (!f) return true;
  if (f.not_types?.some((p) => globMatch(p, type))) return false;
  if (f.types && !f.types.some((p) => globMatch(p, type))) return false;
  return true;
}

export function matchesEvent(f: EventFilter | undefined, ev: { type: string; sender: string; content: Json }): boolean {
  if (!f) return true;
  if (!matchesType(f, ev.type)) return false;
  if (f.not_senders?.includes(ev.sender)) return false;
  if (f.senders && !f.senders.includes(ev.sender)) return false;
  if (f.contains_url !== undefined) {
    const has = typeof ev.content.url === 'string';
    if (has !== f.contains_url) return false;
  }
  return true;
}

export function matchesRoom(f: EventFilter | undefined, roomId: string): boolean {
  if (!f) return true;
  if (f.not_rooms?.includes(roomId)) return false;
  if (f.rooms && !f.rooms.includes(roomId)) return false;
  return true;
}

export function matchesStored(f: EventFilter | undefined, ev: StoredEvent): boolean {
  return matchesEvent(f, ev);
}

// The fields of a filter as servers from before v1.4 know them (no
// `unread_thread_notifications`). With `strictFilters` a filter with any other
// field is refused, as such servers do.
const EVENT_FILTER_FIELDS = ['limit', 'not_senders', 'not_types', 'senders', 'types'];
const ROOM_EVENT_FILTER_FIELDS = [...EVENT_FILTER_FIELDS, 'contains_url', 'include_redundant_members', 'lazy_load_members', 'not_rooms', 'rooms'];
const ROOM_FILTER_FIELDS = ['account_data', 'ephemeral', 'include_leave', 'not_rooms', 'rooms', 'state', 'timeline'];
const FILTER_FIELDS = ['account_data', 'event_fields', 'event_format', 'presence', 'room'];

/** Refuses (400 `M_BAD_JSON`) a filter with a field that a server from before v1.4 does not know. */
export function refuseUnknownFilterFields(f: Json): void {
  const check = (obj: unknown, known: string[]) => {
    if (typeof obj !== 'object' || obj === null || Array.isArray(obj)) return;
    const unknown = Object.keys(obj).find((k) => !known.includes(k));
    if (unknown !== undefined) throw badJson(`Additional properties are not allowed ('${unknown}' was unexpected)`);
  };
  check(f, FILTER_FIELDS);
  check(f.presence, EVENT_FILTER_FIELDS);
  check(f.account_data, EVENT_FILTER_FIELDS);
  check(f.room, ROOM_FILTER_FIELDS);
  for (const part of ['timeline', 'state', 'ephemeral', 'account_data']) check(f.room?.[part], ROOM_EVENT_FILTER_FIELDS);
}

/** A filter given inline as JSON or by id. `strict`: refuse fields an older server does not know. */
export function resolveFilter(user: User, raw: string | null, strict = false): Json {
  if (raw === null || raw === '') return {};
  if (raw.trim().startsWith('{')) {
    let f: Json;
    try {
      f = JSON.parse(raw);
      if (typeof f !== 'object' || f === null) throw new Error();
    } catch {
      throw badJson('Invalid filter JSON');
    }
    if (strict) refuseUnknownFilterFields(f);
    return f;
  }
  const f = /^\d+$/.test(raw) ? user.filters[Number(raw)] : undefined;
  if (!f) throw notFound('No such filter');
  return f;
}

/** A room event filter given as the `filter` query parameter (JSON). */
export function parseRoomEventFilter(raw: string | null): EventFilter | undefined {
  if (raw === null || raw === '') return undefined;
  try {
    const f = JSON.parse(raw);
    if (typeof f !== 'object' || f === null || Array.isArray(f)) throw new Error();
    return f;
  } catch {
    throw badJson('Invalid filter JSON');
  }
}
