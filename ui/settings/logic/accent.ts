// Accent swatches and the chat backgrounds of the appearance tab.

export const accentSwatches = [
  '#7eb88a',
  '#5865f2',
  '#22c55e',
  '#f97316',
  '#ef4444',
  '#3b82f6',
  '#a855f7',
  '#ec4899',
  '#14b8a6',
  '#eab308',
  '#84cc16',
  '#06b6d4',
] as const;

/** What the colour input shows while no accent is chosen. */
export const DEFAULT_ACCENT_INPUT = '#7eb88a';

/** A click on a swatch (or a photo): chooses it, or clears the choice when it is the chosen one. */
export function toggledChoice(current: string | null, clicked: string): string | null {
  return current === clicked ? null : clicked;
}

/** Landscape pictures served by the page itself (ui/assets/public/backgrounds). */
export const backgroundPhotos = [
  '/backgrounds/mountains.svg',
  '/backgrounds/lake.svg',
  '/backgrounds/dunes.svg',
  '/backgrounds/forest.svg',
  '/backgrounds/coast.svg',
  '/backgrounds/aurora.svg',
] as const;
