/** Elements of a dialog that take the focus, in document order. */
export const FOCUSABLE_SELECTOR = [
  'button:not([disabled])',
  'input:not([disabled])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[href]',
  '[tabindex]:not([tabindex="-1"])',
].join(', ');

/**
 * Where Tab should go instead of its default: from the last element to the
 * first, with Shift from the first to the last; null leaves Tab alone.
 */
export function wrapTarget<T>(elements: readonly T[], active: T | null, backwards: boolean): T | null {
  if (elements.length === 0) return null;
  const first = elements[0];
  const last = elements[elements.length - 1];
  if (backwards && active === first) return last;
  if (!backwards && active === last) return first;
  return null;
}
