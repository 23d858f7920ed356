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

/** A filter given inline as JSON or by id. */
export function resolveFilter(user: User, raw: string | null): Json {
  if (raw === null || raw === '') return {};
  if (raw.trim().startsWith('{')) {
    try {
      const f = JSON.parse(raw);
      if (typeof f !== 'object' || f === null) throw new Error();
      return f;
    } catch {
      throw badJson('Invalid filter JSON');
    }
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
