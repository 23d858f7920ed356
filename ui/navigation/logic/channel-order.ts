// The order of a space's channels: the local order of the built-in sections,
// and the arithmetic of a drop in the sidebar.

import type { Category } from '@/sync/types';
import { TEXT_SECTION, VOICE_SECTION } from '@/sync/types';

export type ChannelOrderType = 'text' | 'voice';

export interface SpaceOrder {
  text: string[];
  voice: string[];
}

interface Named {
  roomId: string;
  name: string;
}

const MISSING = 1_000_000_000;

/**
 * Rooms by their place in a stored order, those missing from it after all
 * others; with no order at all, by name.
 */
export function sortByStoredOrder<R extends Named>(rooms: readonly R[], order: readonly string[], locale?: string): R[] {
  const byName = (a: R, b: R) => a.name.localeCompare(b.name, locale);
  if (order.length === 0) return [...rooms].sort(byName);
  const at = new Map<string, number>();
  order.forEach((id, i) => {
    if (!at.has(id)) at.set(id, i);
  });
  const pos = (r: R) => at.get(r.roomId) ?? MISSING;
  return [...rooms].sort((a, b) => pos(a) - pos(b) || byName(a, b));
}

/** The list without the id, with the id inserted at the index (at the end past it). */
export function moveInList(list: readonly string[], id: string, index: number): string[] {
  const next = list.filter((x) => x !== id);
  next.splice(Math.max(0, Math.min(index, next.length)), 0, id);
  return next;
}

const isStringList = (v: unknown): v is string[] => Array.isArray(v) && v.every((x) => typeof x === 'string');

/** The stored orders as far as they have the right shape; anything else counts as empty. */
export function readStoredOrders(value: unknown): Record<string, SpaceOrder> {
  const out: Record<string, SpaceOrder> = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  for (const [spaceId, entry] of Object.entries(value as Record<string, unknown>)) {
    if (spaceId === '__proto__' || typeof entry !== 'object' || entry === null) continue;
    const e = entry as Record<string, unknown>;
    out[spaceId] = { text: isStringList(e.text) ? [...e.text] : [], voice: isStringList(e.voice) ? [...e.voice] : [] };
  }
  return out;
}

export const isBuiltIn = (sectionId: string) => sectionId === TEXT_SECTION || sectionId === VOICE_SECTION;

export interface DropTarget {
  catId: string;
  index: number;
}

/** What a channel drop changes: the local order of a built-in section, or the space's categories. */
export type ChannelDrop = { kind: 'local'; type: ChannelOrderType; order: string[] } | { kind: 'shared'; categories: Category[] } | null;

/**
 * Where the drop of `roomId` from section `source` onto `target` puts it.
 * `shown` gives each section's room ids as the sidebar shows them; indices
 * count shown rows, so the move is applied to the order as shown: for a
 * built-in section that list is what gets stored, for a custom section the
 * room goes next to the shown room the line was drawn at, and ids of the
 * category that are not shown keep their places.
 */
export function dropChannel(
  roomId: string,
  source: string,
  target: DropTarget,
  categories: readonly Category[],
  shown: Readonly<Record<string, readonly string[]>>,
): ChannelDrop {
  const T = target.catId;
  const i = target.index;
  const list = shown[T] ?? [];
  const f = list.indexOf(roomId);
  const newIndex = T === source && f !== -1 && i > f ? i - 1 : i;
  if (T === source && isBuiltIn(T)) {
    return { kind: 'local', type: T === TEXT_SECTION ? 'text' : 'voice', order: moveInList(list, roomId, newIndex) };
  }
  const next = categories.map((c) => ({ ...c, channelIds: [...c.channelIds] }));
  if (!isBuiltIn(source)) {
    const s = next.find((c) => c.id === source);
    if (s) s.channelIds = s.channelIds.filter((id) => id !== roomId);
  }
  if (isBuiltIn(T)) {
    for (const c of next) c.channelIds = c.channelIds.filter((id) => id !== roomId);
  } else {
    const t = next.find((c) => c.id === T);
    if (t) {
      t.channelIds = t.channelIds.filter((id) => id !== roomId);
      t.channelIds = placeBeside(t.channelIds, moveInList(list, roomId, newIndex), roomId);
    }
  }
  return { kind: 'shared', categories: next };
}

/**
 * Puts `id` into `full` (a list that may hold more ids than are shown) where
 * `shownAfter` has it: before the shown id that follows it, else after the
 * one that precedes it, else at the end.
 */
export function placeBeside(full: readonly string[], shownAfter: readonly string[], id: string): string[] {
  const rest = full.filter((x) => x !== id);
  const at = shownAfter.indexOf(id);
  const follower = at >= 0 ? shownAfter[at + 1] : undefined;
  const leader = at > 0 ? shownAfter[at - 1] : undefined;
  let pos = rest.length;
  if (follower !== undefined && rest.includes(follower)) pos = rest.indexOf(follower);
  else if (leader !== undefined && rest.includes(leader)) pos = rest.indexOf(leader) + 1;
  rest.splice(pos, 0, id);
  return rest;
}

/**
 * The section order after a section drop, or null when nothing changes. The
 * drop index counts shown sections; sections of the order that are not shown
 * keep their places.
 */
export function dropSection(order: readonly string[], shown: readonly string[], sectionId: string, dropIndex: number): string[] | null {
  const f = shown.indexOf(sectionId);
  if (f === -1 || f === dropIndex) return null;
  return placeBeside(order, moveInList(shown, sectionId, dropIndex > f ? dropIndex - 1 : dropIndex), sectionId);
}
