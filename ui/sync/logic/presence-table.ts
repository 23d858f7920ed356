// The bounded presence table: the user written last is last, and the user
// written longest ago goes first when the table is full.

export const MAX_PRESENCE_ENTRIES = 500;

export function withPresence<T>(table: ReadonlyMap<string, T>, userId: string, entry: T, max = MAX_PRESENCE_ENTRIES): Map<string, T> {
  const next = new Map(table);
  next.delete(userId);
  next.set(userId, entry);
  for (const oldest of next.keys()) {
    if (next.size <= max) break;
    next.delete(oldest);
  }
  return next;
}
