// The screen history of the mobile layout, as plain list operations.

export type NavEntry =
  | { type: 'servers' }
  | { type: 'channels'; spaceId: string }
  | { type: 'chat'; roomId: string }
  | { type: 'thread'; roomId: string; threadRootId: string }
  | { type: 'settings' };

export type NavEntryType = NavEntry['type'];

export const INITIAL_STACK: readonly NavEntry[] = [{ type: 'servers' }];

export function pushEntry(stack: readonly NavEntry[], entry: NavEntry): NavEntry[] {
  return [...stack, entry];
}

/** One entry fewer; a stack of one entry or none stays as it is. */
export function popEntry(stack: readonly NavEntry[]): readonly NavEntry[] {
  return stack.length <= 1 ? stack : stack.slice(0, -1);
}

/** Back to the first entry of that type from the bottom; none: unchanged. */
export function popToType(stack: readonly NavEntry[], type: NavEntryType): readonly NavEntry[] {
  const at = stack.findIndex((e) => e.type === type);
  return at < 0 ? stack : stack.slice(0, at + 1);
}
