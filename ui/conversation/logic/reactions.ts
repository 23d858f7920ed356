// What a message's reaction row shows: which keys are drawn at first, and
// what a chip says about who reacted.

/** The keys a reaction row draws before its "+N" chip; the others wait behind it. */
export const REACTION_KEYS_SHOWN = 12;

/**
 * The reactions drawn at first (the most used keys, at most `limit`, in the
 * mapping's order among equal counts) and the rest, in the same order. A
 * message with hundreds of keys from other users then draws a row of a
 * bounded size.
 */
export function splitReactions<R extends { count: number }>(reactions: readonly R[], limit = REACTION_KEYS_SHOWN): { shown: R[]; rest: R[] } {
  if (reactions.length <= limit) return { shown: [...reactions], rest: [] };
  // Stable: keys of equal count keep the order they came in.
  const byCount = reactions.map((r, i) => ({ r, i })).sort((a, b) => b.r.count - a.r.count || a.i - b.i);
  return { shown: byCount.slice(0, limit).map((x) => x.r), rest: byCount.slice(limit).map((x) => x.r) };
}

/**
 * The tooltip of a chip: who reacted, as `nameOf` gives them (a display name
 * where one is known) and else by user id; at most three, then how many
 * more. Without known senders, the count.
 */
export function reactionTooltip(
  r: { count: number; userIds: readonly string[] },
  nameOf: (userId: string) => string | null = () => null,
): string | null {
  if (r.userIds.length > 0) {
    const more = r.userIds.length - 3;
    return (
      r.userIds
        .slice(0, 3)
        .map((id) => nameOf(id) ?? id)
        .join(', ') + (more > 0 ? ` +${more} more` : '')
    );
  }
  return r.count > 1 ? `${r.count} reactions` : null;
}
