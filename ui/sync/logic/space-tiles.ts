// The spaces the rail shows: joined, not hidden, in the room list's order.

import type { RoomSummary } from '../types';

export interface SpaceTileData {
  id: string;
  name: string;
  avatarUrl: string | null;
  mxcAvatarUrl: string | null;
}

export function spaceTiles(rooms: ReadonlyMap<string, RoomSummary>, hidden: readonly string[]): SpaceTileData[] {
  const hide = new Set(hidden);
  const tiles: SpaceTileData[] = [];
  for (const r of rooms.values()) {
    if (r.isSpace && r.membership === 'join' && !hide.has(r.roomId))
      tiles.push({ id: r.roomId, name: r.name, avatarUrl: r.avatarUrl, mxcAvatarUrl: r.mxcAvatarUrl });
  }
  return tiles;
}
