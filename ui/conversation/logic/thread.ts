// The thread panel's grouping of replies and the typing line's text.

import type { ChatMessage } from '../types';

/** Replies of one sender within this time of the entry before continue its group. */
export const THREAD_GROUP_MS = 300_000;
export const MAX_REPLIERS = 3;

type Entry = Pick<ChatMessage, 'senderId' | 'timestamp'>;

/** The first entry of each distinct replier (entries after the root), in order of first appearance, at most three. */
export function repliers<T extends Entry>(list: readonly T[]): T[] {
  const out: T[] = [];
  const seen = new Set<string>();
  for (let i = 1; i < list.length && out.length < MAX_REPLIERS; i++) {
    if (seen.has(list[i].senderId)) continue;
    seen.add(list[i].senderId);
    out.push(list[i]);
  }
  return out;
}

/** Whether the entry at `i` (after the root) starts a group: another sender, or more than five minutes after the entry before. */
export function startsGroup(list: readonly Entry[], i: number): boolean {
  const before = list[i - 1];
  if (!before) return true;
  return before.senderId !== list[i].senderId || list[i].timestamp - before.timestamp > THREAD_GROUP_MS;
}

/** The typing line's text; empty when nobody types. */
export function typingText(names: readonly string[]): string {
  if (names.length === 0) return '';
  if (names.length === 1) return `${names[0]} is typing...`;
  if (names.length === 2) return `${names[0]} and ${names[1]} are typing...`;
  return `${names[0]} and ${names.length - 1} others are typing...`;
}
