// Rules of the quick profile dialog and of the leave text.

// The avatar rule and the "changed" rule are the settings profile tab's own.
export { avatarRefusal, isChanged } from '@/settings';

/**
 * A translated text split around one placeholder, so a value can be drawn
 * between the parts as an element of its own (never parsed as markup). The
 * text is made with `marker` as the placeholder's value; without the marker
 * the whole text is `before`.
 */
export function splitAround(text: string, marker: string): { before: string; after: string } {
  const at = text.indexOf(marker);
  if (at < 0) return { before: text, after: '' };
  return { before: text.slice(0, at), after: text.slice(at + marker.length) };
}
