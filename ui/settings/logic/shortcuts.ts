// The keyboard shortcuts listed for reference, with the modifier key named
// as the platform names it.
import type { Platform } from '@/shell/platform/logic/layout-mode';

export interface ShortcutRow {
  labelKey: string;
  keys: readonly string[];
}

const MOD = Symbol('mod');
type Key = string | typeof MOD;

const SHORTCUTS: readonly { labelKey: string; keys: readonly Key[] }[] = [
  { labelKey: 'settings.scQuickSwitcher', keys: [MOD, 'K'] },
  { labelKey: 'settings.scSearch', keys: [MOD, 'F'] },
  { labelKey: 'settings.scMediaBrowser', keys: [MOD, 'Shift', 'M'] },
  { labelKey: 'settings.scClose', keys: ['Esc'] },
  { labelKey: 'settings.scSend', keys: ['Enter'] },
  { labelKey: 'settings.scNewLine', keys: ['Shift', 'Enter'] },
];

/** "⌘" on Apple platforms, else the given (translated) Ctrl text. */
export function modifierKey(platform: Platform, ctrlText: string): string {
  return platform === 'macos' || platform === 'ios' ? '\u2318' : ctrlText;
}

export function shortcutList(platform: Platform, ctrlText: string): ShortcutRow[] {
  const mod = modifierKey(platform, ctrlText);
  return SHORTCUTS.map(({ labelKey, keys }) => ({ labelKey, keys: keys.map((k) => (k === MOD ? mod : k)) }));
}
