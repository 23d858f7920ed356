// The arithmetic of the message timeline: which rows are drawn, where
// headers go, and what a scroll position means.

export const INITIAL_WINDOW = 200;
export const WINDOW_STEP = 200;
/** Closer to the bottom than this (px), the view follows new messages. */
export const NEAR_BOTTOM_PX = 100;
/** Further from the bottom than this (px), the jump button shows. */
export const JUMP_BUTTON_PX = 300;
export const GROUP_GAP_MS = 300_000;
export const JUMP_MARGIN = 50;
export const HIGHLIGHT_MS = 1500;

export interface HeaderInput {
  senderId: string;
  timestamp: number;
}

/** A row starts a group (shows avatar, name and time) unless it continues the previous row's sender within 5 minutes. */
export function showsHeader(previous: HeaderInput | undefined, row: HeaderInput): boolean {
  if (!previous) return true;
  return previous.senderId !== row.senderId || row.timestamp - previous.timestamp > GROUP_GAP_MS;
}

export function widenedWindow(windowSize: number, listLength: number): number {
  return Math.min(windowSize + WINDOW_STEP, listLength);
}

export interface ScrollState {
  nearBottom: boolean;
  jumpButton: boolean;
}

export function scrollState(scrollHeight: number, scrollTop: number, clientHeight: number): ScrollState {
  const distance = scrollHeight - scrollTop - clientHeight;
  return { nearBottom: distance < NEAR_BOTTOM_PX, jumpButton: distance > JUMP_BUTTON_PX };
}

/**
 * The window needed to draw the message at `index` of a list: the current
 * one when it already covers it, else enough to show it with 50 more.
 */
export function windowForJump(windowSize: number, listLength: number, index: number): number {
  const fromEnd = listLength - index;
  return fromEnd > windowSize ? Math.min(fromEnd + JUMP_MARGIN, listLength) : windowSize;
}
