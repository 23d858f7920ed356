// Where a menu opened at the pointer goes so that all of it is inside the
// window: at the pointer when it fits, else flipped to the pointer's other
// side, else pushed against the far edge; never past the near edge.

export const MENU_MARGIN = 8;

export interface MenuPlace {
  left: number;
  top: number;
}

/** One axis: the start of a box of `size` opened at `at` within [0, `extent`]. */
function placeAxis(at: number, size: number, extent: number): number {
  const far = extent - MENU_MARGIN;
  if (at + size <= far) return Math.max(MENU_MARGIN, at);
  if (at - size >= MENU_MARGIN) return at - size;
  return Math.max(MENU_MARGIN, far - size);
}

export function placeMenu(x: number, y: number, width: number, height: number, viewWidth: number, viewHeight: number): MenuPlace {
  return { left: placeAxis(x, width, viewWidth), top: placeAxis(y, height, viewHeight) };
}
