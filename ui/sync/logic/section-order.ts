// Display order of a space's sections and ids for new custom sections.

import type { Category } from '../types';
import { TEXT_SECTION, VOICE_SECTION } from '../types';

/**
 * The order in which a space's sections are shown: the stored order with
 * unknown entries dropped, the text section first and the voice section last
 * when the order does not place them, and every category the order misses
 * just before the voice section.
 */
export function normalizeSectionOrder(order: readonly string[], categories: readonly Category[]): string[] {
  if (order.length === 0) return [TEXT_SECTION, ...categories.map((c) => c.id), VOICE_SECTION];
  const ids = new Set(categories.map((c) => c.id));
  const kept = order.filter((id) => id === TEXT_SECTION || id === VOICE_SECTION || ids.has(id));
  const placed = new Set(kept);
  const out = [...kept];
  if (!placed.has(TEXT_SECTION)) out.unshift(TEXT_SECTION);
  if (!placed.has(VOICE_SECTION)) out.push(VOICE_SECTION);
  const missing = categories.filter((c) => !placed.has(c.id)).map((c) => c.id);
  if (missing.length > 0) {
    const at = out.lastIndexOf(VOICE_SECTION);
    out.splice(at, 0, ...missing);
  }
  return out;
}

/** "cat_" and up to eight base-36 digits of a random fraction. */
export function newCategoryId(random: () => number = Math.random): string {
  return 'cat_' + random().toString(36).slice(2, 10);
}
