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

/** Which of the two overlays the shortcuts toggle are shown. */
export interface ShortcutOverlays {
  quickSwitcher: boolean;
  globalSearch: boolean;
}

/**
 * The overlays shown after a shortcut. The quick switcher and the cross-room
 * search each open or close; one opened closes the other, and the media
 * browser closes both, so that none is ever left open beneath another.
 */
export function overlaysAfter(shortcut: Shortcut, shown: ShortcutOverlays): ShortcutOverlays {
  if (shortcut === 'quickSwitcher') return { quickSwitcher: !shown.quickSwitcher, globalSearch: false };
  if (shortcut === 'globalSearch') return { quickSwitcher: false, globalSearch: !shown.globalSearch };
  return { quickSwitcher: false, globalSearch: false };
}
