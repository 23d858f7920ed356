// Power levels as a room's "m.room.power_levels" content gives them. The
// content comes from other users: fields that are not objects, and levels
// that are not integers (floats, text, huge values), count as absent.

function level(value: unknown): number | null {
  return typeof value === 'number' && Number.isSafeInteger(value) ? value : null;
}

function objectOf(value: unknown): Record<string, unknown> | null {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function entry(map: Record<string, unknown> | null, key: string): number | null {
  return map && Object.hasOwn(map, key) ? level(map[key]) : null;
}

/**
 * The user's entry in `users`, else `users_default`, else 0. A value that is
 * not an integer counts as missing.
 */
export function powerLevelOf(users: Record<string, unknown> | null, usersDefault: unknown, userId: string): number {
  return entry(users, userId) ?? level(usersDefault) ?? 0;
}

/** A user's level from a power-levels content of any shape. */
export function userPowerLevel(content: unknown, userId: string): number {
  const c = objectOf(content);
  return powerLevelOf(objectOf(c?.users), c?.users_default, userId);
}

/** The level needed to send a state event: its `events` entry, else `state_default`, else 50. */
export function statePowerLevel(content: unknown, eventType: string): number {
  const c = objectOf(content);
  return entry(objectOf(c?.events), eventType) ?? level(c?.state_default) ?? 50;
}
