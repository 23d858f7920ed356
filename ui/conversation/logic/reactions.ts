// What a reaction chip says about who reacted.

export function reactionTooltip(r: { count: number; userIds: readonly string[] }): string | null {
  if (r.userIds.length > 0) {
    const more = r.userIds.length - 3;
    return r.userIds.slice(0, 3).join(', ') + (more > 0 ? ` +${more} more` : '');
  }
  return r.count > 1 ? `${r.count} reactions` : null;
}
