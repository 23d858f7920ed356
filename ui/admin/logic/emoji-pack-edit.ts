// Edits of a room's own emote pack ("im.ponies.room_emotes", empty state
// key). The content comes from other users: whatever an edit does not touch
// (other images, their fields, `pack`, unknown fields) is written back as it
// was. Shortcodes are plain keys, "__proto__" and "constructor" included.

export const DEFAULT_PACK = { display_name: 'Custom Emojis', usage: ['emoticon'] };

const OUTSIDE_ALPHABET = /[^A-Za-z0-9_]/g;

/** What the shortcode field keeps of typed text: ASCII letters, digits and "_". */
export function stripShortcode(text: string): string {
  return text.replace(OUTSIDE_ALPHABET, '');
}

/** The code added for a field's text: trimmed, every character outside the alphabet made "_". */
export function normaliseShortcode(text: string): string {
  return text.trim().replace(OUTSIDE_ALPHABET, '_');
}

/** A code from a file name: the last extension dropped, other characters made "_", lower-cased. */
export function shortcodeFromFileName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const stem = dot >= 0 ? fileName.slice(0, dot) : fileName;
  return stem.replace(OUTSIDE_ALPHABET, '_').toLowerCase();
}

type Json = Record<string, unknown>;

function isObject(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** Sets an own, enumerable key, whatever its name ("__proto__" is a key, not the prototype). */
function put(target: Json, key: string, value: unknown): void {
  Object.defineProperty(target, key, { value, enumerable: true, writable: true, configurable: true });
}

/** A plain copy of an object's own entries, each set as an ordinary key. */
function copyOf(source: Json, skip?: string): Json {
  const out: Json = {};
  for (const [key, value] of Object.entries(source)) if (key !== skip) put(out, key, value);
  return out;
}

/** The pack content with the code's image set (added or replaced). */
export function withEmoji(current: unknown, code: string, url: string): Json {
  const content = isObject(current) ? current : {};
  const images = isObject(content.images) ? copyOf(content.images) : {};
  put(images, code, { url, body: code, usage: ['emoticon'] });
  const next = copyOf(content);
  put(next, 'images', images);
  if (!Object.hasOwn(content, 'pack')) put(next, 'pack', { ...DEFAULT_PACK, usage: [...DEFAULT_PACK.usage] });
  return next;
}

/** The pack content without the code's image; null when the pack has no such image (nothing to write). */
export function withoutEmoji(current: unknown, code: string): Json | null {
  const content = isObject(current) ? current : {};
  if (!isObject(content.images) || !Object.hasOwn(content.images, code)) return null;
  const next = copyOf(content);
  put(next, 'images', copyOf(content.images, code));
  return next;
}
