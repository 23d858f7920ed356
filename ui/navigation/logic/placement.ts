// Where floating menus and cards go so that they stay whole inside the window.

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

const MARGIN = 8;

/**
 * A menu's top left corner: at the pointer, shifted left and up as far as
 * needed to keep the menu inside the window (never past its top left corner).
 */
export function placeMenu(at: Point, menu: Size, view: Size): { left: number; top: number } {
  const left = Math.max(0, Math.min(at.x, view.width - menu.width - MARGIN));
  const top = Math.max(0, Math.min(at.y, view.height - menu.height - MARGIN));
  return { left, top };
}

export interface AnchorBox {
  top: number;
  bottom: number;
  left: number;
}

export const CARD_WIDTH = 280;
export const CARD_HEIGHT = 200;

/** The profile card below its anchor, above it when it would pass the bottom, moved left at the right edge. */
export function placeCard(anchor: AnchorBox, view: Size): { top: number; left: number } {
  let top = anchor.bottom + 4;
  let left = anchor.left;
  if (top + CARD_HEIGHT > view.height) top = anchor.top - CARD_HEIGHT - 4;
  if (left + CARD_WIDTH > view.width) left = view.width - CARD_WIDTH - MARGIN;
  return { top: Math.max(0, top), left: Math.max(0, left) };
}
