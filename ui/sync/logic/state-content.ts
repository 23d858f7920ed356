// Readers for state and account-data contents written by other people. Every
// reader takes `unknown`, keeps what has the expected shape and drops the rest,
// so a malformed event can never break a view or a sync pass.

import type { Category } from '../types';
import { TEXT_SECTION, VOICE_SECTION } from '../types';

/** The state event of a space that links a child room (state key: the child's id). */
export const SPACE_CHILD_EVENT_TYPE = 'm.space.child';

export const MAX_CATEGORIES = 200;
export const MAX_CHANNELS_PER_CATEGORY = 2000;
export const MAX_SECTION_ORDER = 500;

export type JsonObject = Record<string, unknown>;

/** A plain JSON object (not null, not a list). */
export function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** A non-empty text, or undefined. */
export function nonEmptyString(value: unknown): string | undefined {
  return typeof value === 'string' && value.length > 0 ? value : undefined;
}

// A custom section's id as the system makes it: "cat_" and up to eight
// lower-case base-36 digits.
const CATEGORY_ID = /^cat_[0-9a-z]{0,8}$/;

/** Whether a value is a well-formed custom section id. */
export function isCategoryId(value: unknown): value is string {
  return typeof value === 'string' && CATEGORY_ID.test(value);
}

/**
 * What a section id names: one of the two built-in sections (exactly
 * "__text" or "__voice"), a custom section (an id of the form above), or
 * nothing. Every other id is ignored wherever sections are read: reserved
 * names in any spelling ("__PROTO__", "constructor", "__TEXT") and anything
 * ill-formed, so such a section neither shows nor claims a room.
 */
export function sectionIdKind(value: unknown): 'text' | 'voice' | 'category' | null {
  if (value === TEXT_SECTION) return 'text';
  if (value === VOICE_SECTION) return 'voice';
  return isCategoryId(value) ? 'category' : null;
}

/**
 * The custom sections of a space's categories event. A category needs a
 * well-formed custom section id (`isCategoryId`), a text name and a list of
 * channel ids; anything else is dropped, as are later categories repeating an
 * id. Non-text channel ids and repeats within a category are dropped; lists
 * are capped. Returns null when the value is not a list at all.
 */
export function parseCategories(value: unknown): Category[] | null {
  if (!Array.isArray(value)) return null;
  const out: Category[] = [];
  const seen = new Set<string>();
  for (const entry of value) {
    if (out.length >= MAX_CATEGORIES) break;
    if (!isObject(entry)) continue;
    const { id, name, channelIds } = entry;
    if (!isCategoryId(id) || seen.has(id)) continue;
    if (typeof name !== 'string' || !Array.isArray(channelIds)) continue;
    const channels: string[] = [];
    const seenChannels = new Set<string>();
    for (const c of channelIds) {
      if (channels.length >= MAX_CHANNELS_PER_CATEGORY) break;
      if (typeof c !== 'string' || c.length === 0 || seenChannels.has(c)) continue;
      seenChannels.add(c);
      channels.push(c);
    }
    seen.add(id);
    out.push({ id, name, channelIds: channels });
  }
  return out;
}

/**
 * The section order of a categories event: its entries that name a section
 * (`sectionIdKind`), each once (a repeated entry would show its section
 * twice), capped. Null when not a list.
 */
export function parseSectionOrder(value: unknown): string[] | null {
  if (!Array.isArray(value)) return null;
  const out: string[] = [];
  const seen = new Set<string>();
  for (const entry of value) {
    if (out.length >= MAX_SECTION_ORDER) break;
    if (typeof entry === 'string' && sectionIdKind(entry) !== null && !seen.has(entry)) {
      seen.add(entry);
      out.push(entry);
    }
  }
  return out;
}

/** Both parts of an `org.vexlorin.space.categories` content, each null when unusable. */
export function parseCategoriesContent(content: unknown): { categories: Category[] | null; sectionOrder: string[] | null } {
  if (!isObject(content)) return { categories: null, sectionOrder: null };
  return { categories: parseCategories(content.categories), sectionOrder: parseSectionOrder(content.sectionOrder) };
}

/** `minPowerLevelToView` of an `org.vexlorin.room.access` content, when it is a number; else 0. */
export function readMinPowerLevelToView(content: unknown): number {
  if (!isObject(content)) return 0;
  const level = content.minPowerLevelToView;
  return isFiniteNumber(level) ? level : 0;
}

/** The own power level from an `m.room.power_levels` content: `users[userId]`, else `users_default`, else 0. */
export function readPowerLevel(content: unknown, userId: string): number {
  if (!isObject(content)) return 0;
  const users = content.users;
  if (isObject(users) && Object.prototype.hasOwnProperty.call(users, userId) && isFiniteNumber(users[userId])) {
    return users[userId] as number;
  }
  return isFiniteNumber(content.users_default) ? content.users_default : 0;
}

/**
 * The servers of an `m.space.child` content, or null when the child has been
 * removed from the space: a content without a `via` list holding at least one
 * server name no longer links the child.
 */
export function spaceChildVia(content: unknown): string[] | null {
  if (!isObject(content) || !Array.isArray(content.via)) return null;
  const via = content.via.filter((s): s is string => typeof s === 'string' && s.length > 0);
  return via.length > 0 ? via : null;
}

// A DNS name or IPv4 address, or an IPv6 literal in brackets, with an optional port.
const SERVER_NAME = /^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]{0,253}[A-Za-z0-9])?|\[[0-9A-Fa-f:.]{2,45}\])(?::[0-9]{1,5})?$/;
// A room id: an opaque local part and the creating server, or (newer room
// versions) the 43 characters of the create event's hash alone.
const ROOM_ID = /^!(?:[\x21-\x39\x3B-\x7E]+:(.+)|[A-Za-z0-9_-]{43})$/;

/** Whether a text is a Matrix server name (host, optional port), nothing more. */
export function isServerName(value: unknown): value is string {
  return typeof value === 'string' && value.length <= 255 && SERVER_NAME.test(value);
}

/** Whether a text is a well-formed room id, at most 255 characters. */
export function isRoomId(value: unknown): value is string {
  if (typeof value !== 'string' || value.length > 255) return false;
  const match = ROOM_ID.exec(value);
  return match !== null && (match[1] === undefined || isServerName(match[1]));
}

/** Servers a join through a space link names at most. */
export const MAX_JOIN_VIA = 3;

/**
 * The servers to join a space child through: the link's `via` entries when
 * every one of them is a server name (the first three), else none, so a
 * malformed list steers nothing.
 */
export function joinVia(content: unknown): string[] {
  const via = isObject(content) && Array.isArray(content.via) ? content.via.filter((s) => typeof s === 'string' && s.length > 0) : [];
  return via.every(isServerName) ? via.slice(0, MAX_JOIN_VIA) : [];
}

/**
 * The room ids of an `m.direct` content (user id → list of room ids). Lists
 * that are not lists and entries that are not room ids are dropped.
 */
export function readDirectRoomIds(content: unknown): Set<string> {
  const ids = new Set<string>();
  if (!isObject(content)) return ids;
  for (const rooms of Object.values(content)) {
    if (!Array.isArray(rooms)) continue;
    for (const id of rooms) if (typeof id === 'string' && id.startsWith('!')) ids.add(id);
  }
  return ids;
}
