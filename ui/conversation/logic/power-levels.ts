// A user's power level as a room's "m.room.power_levels" content gives it.

function level(value: unknown): number | null {
  return typeof value === 'number' && Number.isInteger(value) ? value : null;
}

/**
 * The user's entry in `users`, else `users_default`, else 0. A value that is
 * not an integer counts as missing.
 */
export function powerLevelOf(users: Record<string, unknown> | null, usersDefault: unknown, userId: string): number {
  const own = users && Object.hasOwn(users, userId) ? level(users[userId]) : null;
  return own ?? level(usersDefault) ?? 0;
}
