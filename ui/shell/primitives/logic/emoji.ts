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

// The names an image for the text may have. The image set names most joiner
// sequences with their U+FE0F (the rainbow flag is "1f3f3-fe0f-200d-1f308")
// but some without ("1f441-200d-1f5e8" for the eye in a speech bubble).
function imageNames(text: string): string[] {
  const name = emojiCodePoints(text);
  const bare = name.replace(/-fe0f/g, '');
  return bare === name ? [name] : [name, bare];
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
    const name = imageNames(text).find((n) => source.hasImage(n));
    if (name === undefined) return null;
    const url = `${source.base}${name}.svg`;
    cache.set(text, url);
    return url;
  };
}

// The pieces a sequence falls back to, matched at each position in this
// order: a flag of two regional indicators; a subdivision flag (black flag and
// tag characters); a code point shown as emoji by default; an emoji followed
// by U+FE0F; a modifier base with an optional skin tone. The flags come first
// because their first code point is itself shown as emoji and would otherwise
// match alone, splitting every flag into two letter images.
const PIECE_PATTERN =
  /\p{Regional_Indicator}{2}|\u{1F3F4}[\u{E0060}-\u{E007F}]+|\p{Emoji_Presentation}|\p{Emoji}\uFE0F|\p{Emoji_Modifier_Base}\p{Emoji_Modifier}?/gu;

// A whole emoji sequence, after the grammar of the Unicode emoji standard:
// parts joined by U+200D, each a flag, a keycap, or an emoji with a skin tone
// or U+FE0F and then tag characters. A symbol shown as text by default (©, ↔,
// a digit) starts a part only with U+FE0F or a skin tone, so plain text costs
// no lookups; after a joiner it may stand alone.
const PART = String.raw`\p{Regional_Indicator}{2}|[#*0-9]\uFE0F?\u20E3|\p{Emoji_Presentation}(?:\p{Emoji_Modifier}|\uFE0F)?(?:[\u{E0020}-\u{E007E}]+\u{E007F})?|\p{Emoji}(?:\p{Emoji_Modifier}|\uFE0F)(?:[\u{E0020}-\u{E007E}]+\u{E007F})?`;
const SEQUENCE_PATTERN = new RegExp(String.raw`(?:${PART})(?:\u200D(?:${PART}|\p{Emoji}))*`, 'gu');
const JOINER = '\u200d';

// Longer than any sequence an image set names (a kiss of two people with skin
// tones is 15 UTF-16 units): nothing longer is looked up, and of a longer
// joined chain only the parts that begin within this length are tried; the
// rest of it stays text.
const LONGEST_SEQUENCE = 32;

export type EmojiPiece = { kind: 'text'; text: string } | { kind: 'emoji'; text: string };

/**
 * The text as emoji and the text between them. A whole sequence (skin tone,
 * keycap, parts joined by U+200D, tags) is one emoji when the image set has
 * it (`hasImageOf`); otherwise each joined part is tried whole, then its
 * pieces, and the joiners stay text. Emoji without an image stay text, and so
 * does everything after the first `maxEmoji` emoji (no lookups are made for
 * it).
 */
export function splitEmoji(text: string, hasImageOf: (emoji: string) => boolean, maxEmoji = Infinity): EmojiPiece[] {
  // Answers for this text, misses included: a body repeating an emoji the set
  // lacks asks once.
  const answers = new Map<string, boolean>();
  const hasImage = (emoji: string) => {
    if (emoji.length > LONGEST_SEQUENCE) return false;
    let known = answers.get(emoji);
    if (known === undefined) answers.set(emoji, (known = hasImageOf(emoji)));
    return known;
  };
  const pieces: EmojiPiece[] = [];
  let drawn = 0;
  const room = () => drawn < maxEmoji;
  const addText = (t: string) => {
    if (!t) return;
    const prev = pieces[pieces.length - 1];
    if (prev?.kind === 'text') prev.text += t;
    else pieces.push({ kind: 'text', text: t });
  };
  const addEmoji = (emoji: string) => {
    pieces.push({ kind: 'emoji', text: emoji });
    drawn++;
  };
  const addPieces = (part: string) => {
    let last = 0;
    for (const [at, piece] of matches(PIECE_PATTERN, part)) {
      if (!room()) break;
      addText(part.slice(last, at));
      if (hasImage(piece)) addEmoji(piece);
      else addText(piece);
      last = at + piece.length;
    }
    addText(part.slice(last));
  };
  const addWhole = (sequence: string, fallback: (s: string) => void) => {
    if (room() && hasImage(sequence)) addEmoji(sequence);
    else fallback(sequence);
  };
  const addJoined = (chain: string) => {
    for (let from = 0; ;) {
      if (from >= LONGEST_SEQUENCE) return addText(chain.slice(from));
      const joiner = chain.indexOf(JOINER, from);
      addWhole(chain.slice(from, joiner < 0 ? chain.length : joiner), addPieces);
      if (joiner < 0) return;
      addText(JOINER);
      from = joiner + 1;
    }
  };

  let last = 0;
  for (const [at, sequence] of matches(SEQUENCE_PATTERN, text)) {
    if (!room()) break;
    addText(text.slice(last, at));
    last = at + sequence.length;
    addWhole(sequence, (whole) => (whole.includes(JOINER) ? addJoined(whole) : addPieces(whole)));
  }
  addText(text.slice(last));
  return pieces;
}

/** Every match of a global pattern in the text, as [index, text]; by `exec`, which is several times faster than `matchAll`. */
function* matches(pattern: RegExp, text: string): Generator<[number, string]> {
  let from = 0;
  for (;;) {
    pattern.lastIndex = from;
    const match = pattern.exec(text);
    if (!match) return;
    from = pattern.lastIndex;
    yield [match.index, match[0]];
  }
}
