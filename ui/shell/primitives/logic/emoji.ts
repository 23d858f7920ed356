// Emoji as images: file names by code point, and splitting text into emoji
// and the text between them.

/**
 * The image file name of an emoji: each code point in lower-case hexadecimal,
 * joined by "-". Without a zero-width joiner every U+FE0F is dropped first.
 */
export function emojiCodePoints(text: string): string {
  const source = text.includes('\u200d') ? text : text.replace(/\ufe0f/g, '');
  const points: string[] = [];
  for (const ch of source) points.push(ch.codePointAt(0)!.toString(16));
  return points.join('-');
}

export interface EmojiImageSource {
  /** Whether the text contains an emoji the recogniser knows. */
  recognises(text: string): boolean;
  /** Whether the image set has a file for this code-point name. */
  hasImage(name: string): boolean;
  /** Address the file names are appended to. */
  base: string;
}

/**
 * A lookup from emoji text to image address, or null. Only successful
 * lookups are cached, for the page's life.
 */
export function createEmojiImageLookup(source: EmojiImageSource): (text: string) => string | null {
  const cache = new Map<string, string>();
  return (text) => {
    const hit = cache.get(text);
    if (hit !== undefined) return hit;
    if (!source.recognises(text)) return null;
    const name = emojiCodePoints(text);
    if (!source.hasImage(name)) return null;
    const url = `${source.base}${name}.svg`;
    cache.set(text, url);
    return url;
  };
}

// At each position, in this order: a flag of two regional indicators; a
// subdivision flag (black flag and tag characters); a code point shown as
// emoji by default; an emoji followed by U+FE0F; a modifier base with an
// optional skin tone. The flags come first because their first code point is
// itself shown as emoji and would otherwise match alone, splitting every flag
// into two letter images. A modifier base that is shown as emoji by default
// still matches alone, and a skin tone after it is a match of its own.
const EMOJI_PATTERN =
  /\p{Regional_Indicator}{2}|\u{1F3F4}[\u{E0060}-\u{E007F}]+|\p{Emoji_Presentation}|\p{Emoji}\uFE0F|\p{Emoji_Modifier_Base}\p{Emoji_Modifier}?/gu;

export type EmojiPiece = { kind: 'text'; text: string } | { kind: 'emoji'; text: string };

export function splitEmoji(text: string): EmojiPiece[] {
  const pieces: EmojiPiece[] = [];
  let last = 0;
  for (const match of text.matchAll(EMOJI_PATTERN)) {
    const at = match.index ?? 0;
    if (at > last) pieces.push({ kind: 'text', text: text.slice(last, at) });
    pieces.push({ kind: 'emoji', text: match[0] });
    last = at + match[0].length;
  }
  if (last < text.length) pieces.push({ kind: 'text', text: text.slice(last) });
  return pieces;
}
