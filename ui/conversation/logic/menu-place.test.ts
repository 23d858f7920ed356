import { expect, test } from 'vitest';
import { MENU_MARGIN, placeMenu } from './menu-place';

// A 200 × 300 menu in a 1000 × 800 window.
test.each([
  ['fits at the pointer', 100, 100, { left: 100, top: 100 }],
  ['near the right edge it opens to the left of the pointer', 900, 100, { left: 700, top: 100 }],
  ['near the bottom it opens above the pointer', 100, 700, { left: 100, top: 400 }],
  ['in the bottom right corner both', 990, 790, { left: 790, top: 490 }],
  ['a pointer outside the window still gives a menu inside it', -50, -50, { left: MENU_MARGIN, top: MENU_MARGIN }],
])('%s', (_name, x, y, expected) => {
  expect(placeMenu(x, y, 200, 300, 1000, 800)).toEqual(expected);
});

test('a menu that fits on neither side is pushed against the far edge, never past the near one', () => {
  // 300 px tall in a 400 px window, opened in the middle: neither below nor above fits.
  expect(placeMenu(10, 200, 200, 300, 1000, 400).top).toBe(400 - MENU_MARGIN - 300);
  // Taller than the window: its top stays visible.
  expect(placeMenu(10, 200, 200, 900, 1000, 400).top).toBe(MENU_MARGIN);
});
