// The global keyboard shortcuts. Key values are compared exactly, so
// Ctrl+Shift+K ("K") and Ctrl+M without Shift ("m") do nothing.

export type Shortcut = 'quickSwitcher' | 'globalSearch' | 'mediaBrowser';

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
}

/** Every shortcut the key press matches, each tested on its own. */
export function shortcutsFor(press: KeyPress): Shortcut[] {
  if (!press.ctrlKey && !press.metaKey) return [];
  const found: Shortcut[] = [];
  if (press.key === 'k') found.push('quickSwitcher');
  if (press.key === 'f') found.push('globalSearch');
  if (press.shiftKey && press.key === 'M') found.push('mediaBrowser');
  return found;
}
