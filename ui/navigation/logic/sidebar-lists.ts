// What the channel sidebar lists: invitations, and for Home the direct
// messages and rooms outside any space, for a space its favourites and
// sections in the space's order.

import type { Category, ChannelPrefs, RoomSummary } from '@/sync/types';
import { TEXT_SECTION, VOICE_SECTION } from '@/sync/types';
import { normalizeSectionOrder, POWER_LEVEL_MODERATOR } from '@/sync';
import { sortByStoredOrder } from './channel-order';

export { sortByStoredOrder };

export type SectionKind = 'text' | 'voice' | 'custom';

export interface SidebarSection {
  id: string;
  kind: SectionKind;
  /** The custom section's name; null for the built-in ones. */
  name: string | null;
  rooms: RoomSummary[];
}

export interface HomeLists {
  kind: 'home';
  invites: RoomSummary[];
  dms: RoomSummary[];
  channels: RoomSummary[];
}

export interface SpaceLists {
  kind: 'space';
  invites: RoomSummary[];
  favorites: RoomSummary[];
  /** The sections shown, in the space's order. */
  sections: SidebarSection[];
  /** Every section id, in order, as the space's order gives them. */
  sectionOrder: string[];
  manager: boolean;
  visibleCount: number;
}

export interface SidebarInput {
  rooms: Iterable<RoomSummary>;
  spaceId: string | null;
  prefs: Readonly<Record<string, ChannelPrefs>>;
  categories: readonly Category[];
  storedSectionOrder: readonly string[];
  textOrder: readonly string[];
  voiceOrder: readonly string[];
  locale?: string;
}

function canView(room: RoomSummary): boolean {
  const needed = room.minPowerLevelToView ?? 0;
  return !(needed > 0 && (room.myPowerLevel ?? 0) < needed);
}

export function sidebarLists(input: SidebarInput): HomeLists | SpaceLists {
  const all = [...input.rooms];
  const invites = all.filter((r) => r.membership === 'invite');
  const { spaceId } = input;
  const joined = all.filter((r) => !r.isSpace && r.membership === 'join');

  if (spaceId === null) {
    const visible = joined.filter((r) => r.parentSpaceId === null);
    const dms = visible.filter((r) => r.isDm).sort((a, b) => b.lastMessageTs - a.lastMessageTs);
    return { kind: 'home', invites, dms, channels: visible.filter((r) => !r.isDm) };
  }

  const visible = joined.filter((r) => r.parentSpaceId === spaceId && canView(r));
  const byId = new Map(visible.map((r) => [r.roomId, r]));
  const isFavorite = (r: RoomSummary) => input.prefs[r.roomId]?.isFavorite === true;
  const favorites = visible.filter(isFavorite);
  const categorised = new Set(input.categories.flatMap((c) => c.channelIds));

  const builtIn = (type: 'text' | 'voice', order: readonly string[]) => {
    const rooms = visible.filter((r) => r.channelType === type && !isFavorite(r) && !categorised.has(r.roomId));
    return order.length > 0 ? sortByStoredOrder(rooms, order, input.locale) : rooms;
  };
  // A room claimed by several sections (the state is anyone's with the power
  // to send it) shows once: in the first of them in the section order.
  const placed = new Set<string>();
  const custom = (c: Category) => {
    const rooms: RoomSummary[] = [];
    for (const id of c.channelIds) {
      const r = byId.get(id);
      if (!r || isFavorite(r) || placed.has(id)) continue;
      placed.add(id);
      rooms.push(r);
    }
    return rooms;
  };

  const space = all.find((r) => r.roomId === spaceId);
  const manager = (space?.myPowerLevel ?? 0) >= POWER_LEVEL_MODERATOR;
  const sectionOrder = normalizeSectionOrder(input.storedSectionOrder, input.categories);
  const categories = new Map(input.categories.map((c) => [c.id, c]));
  const sections: SidebarSection[] = [];
  for (const id of sectionOrder) {
    let section: SidebarSection;
    if (id === TEXT_SECTION) section = { id, kind: 'text', name: null, rooms: builtIn('text', input.textOrder) };
    else if (id === VOICE_SECTION) section = { id, kind: 'voice', name: null, rooms: builtIn('voice', input.voiceOrder) };
    else {
      const category = categories.get(id);
      if (!category) continue;
      section = { id, kind: 'custom', name: category.name, rooms: custom(category) };
    }
    if (manager || section.rooms.length > 0) sections.push(section);
  }
  return { kind: 'space', invites, favorites, sections, sectionOrder, manager, visibleCount: visible.length };
}

/** The section order with a new section just before the voice section (at the end without one). */
export function orderWithNewSection(order: readonly string[], id: string): string[] {
  const at = order.indexOf(VOICE_SECTION);
  const next = [...order];
  next.splice(at < 0 ? next.length : at, 0, id);
  return next;
}
