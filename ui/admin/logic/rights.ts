// What the signed-in user may do in a room's or space's settings, from the
// room's "m.room.power_levels" content (any shape: other users write it).
import { statePowerLevel, userPowerLevel, POWER_LEVEL_ADMIN, POWER_LEVEL_MODERATOR, POWER_LEVEL_OWNER } from '@/sync';

export interface RoomRights {
  /** The user's own level. */
  level: number;
  /** Name, topic and icon. */
  mayEdit: boolean;
  /** The who-can-view level. */
  maySetView: boolean;
}

export const NO_RIGHTS: RoomRights = { level: 0, mayEdit: false, maySetView: false };

export function roomRights(powerLevels: unknown, userId: string, kind: { isSpace: boolean; isDm: boolean }): RoomRights {
  const level = userPowerLevel(powerLevels, userId);
  return { level, mayEdit: level >= POWER_LEVEL_MODERATOR, maySetView: !kind.isSpace && !kind.isDm && level >= POWER_LEVEL_ADMIN };
}

/** A space's edit right: the user's level reaches the level the space asks for its name. */
export function maySpaceEdit(powerLevels: unknown, userId: string): boolean {
  return userPowerLevel(powerLevels, userId) >= statePowerLevel(powerLevels, 'm.room.name');
}

/** The emoji pack's manage right: the user's level reaches the room's `state_default` (50 when absent). */
export function mayManageEmoji(powerLevels: unknown, userId: string): boolean {
  const stateDefault = typeof powerLevels === 'object' && powerLevels !== null ? (powerLevels as Record<string, unknown>).state_default : undefined;
  // The level of a type that no `events` entry names.
  return userPowerLevel(powerLevels, userId) >= statePowerLevel({ state_default: stateDefault }, '');
}

/** The levels a room asks for kicking and banning. */
export interface ModerationLevels {
  kick: number;
  ban: number;
}

/** The room's `kick` and `ban` levels; a missing or non-integer value counts as the protocol's default of 50. */
export function moderationLevels(powerLevels: unknown): ModerationLevels {
  const c = typeof powerLevels === 'object' && powerLevels !== null && !Array.isArray(powerLevels) ? (powerLevels as Record<string, unknown>) : {};
  const of = (key: string) => {
    const v = Object.hasOwn(c, key) ? c[key] : undefined;
    return typeof v === 'number' && Number.isSafeInteger(v) ? v : 50;
  };
  return { kick: of('kick'), ban: of('ban') };
}

/**
 * Whether the user may kick or ban a member, and change the member's role:
 * only another member below the user, and kick and ban only at the room's
 * own thresholds.
 */
export function memberRights(
  myLevel: number,
  myUserId: string,
  member: { userId: string; powerLevel: number },
  levels: ModerationLevels,
): { kick: boolean; ban: boolean; changeRole: boolean } {
  const above = member.userId !== myUserId && myLevel > member.powerLevel;
  return { kick: above && myLevel >= levels.kick, ban: above && myLevel >= levels.ban, changeRole: above && myLevel >= POWER_LEVEL_OWNER };
}

/** Members by level, highest first; equal levels by display name in locale order. */
export function sortMembers<M extends { powerLevel: number; displayName: string }>(members: readonly M[], locale?: string): M[] {
  const collator = new Intl.Collator(locale);
  return [...members].sort((a, b) => b.powerLevel - a.powerLevel || collator.compare(a.displayName, b.displayName));
}
