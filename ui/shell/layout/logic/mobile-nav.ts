// Rules of the mobile layout's screen history that depend on the selection.
import type { NavEntry } from '../../stores/logic/nav-stack';

/** A chat entry to push when a room becomes selected, or null. */
export function chatEntryFor(stack: readonly NavEntry[], roomId: string | null): NavEntry | null {
  if (!roomId) return null;
  if (stack.some((e) => e.type === 'chat' && e.roomId === roomId)) return null;
  return { type: 'chat', roomId };
}

/** A thread entry to push when a thread opens in the selected room, or null. */
export function threadEntryFor(current: NavEntry, roomId: string | null, threadRootId: string | null): NavEntry | null {
  if (!roomId || !threadRootId) return null;
  if (current.type === 'thread' && current.threadRootId === threadRootId) return null;
  return { type: 'thread', roomId, threadRootId };
}
