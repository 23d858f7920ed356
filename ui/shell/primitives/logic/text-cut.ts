// Cutting text without splitting a character: by UTF-16 units without
// halving a surrogate pair, or on the boundaries of characters as the user
// sees them (graphemes); names of other people cut to what any box shows;
// combining marks stacked beyond a few on one letter left out. Pure: no DOM.

/** `text` cut to at most `max` units, one less where the cut would halve a surrogate pair. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const last = text.charCodeAt(max - 1);
  return text.slice(0, last >= 0xd800 && last <= 0xdbff ? max - 1 : max);
}

let segmenter: Intl.Segmenter | null | undefined;
function graphemes(): Intl.Segmenter | null {
  if (segmenter === undefined) segmenter = typeof Intl.Segmenter === 'function' ? new Intl.Segmenter(undefined, { granularity: 'grapheme' }) : null;
  return segmenter;
}

// Whether there is a boundary between characters at a place depends on the
// text before it and on the one character after it; past that the text is
// not looked at, so a character of 30,000 units costs no more to cut than a
// short one.
const LOOK_PAST = 16;

// Longer than any character of a script or any emoji sequence an image set
// names (a kiss of two people with skin tones is 15 units).
export const CHARACTER_MAX = 32;

/**
 * `text` cut to at most `max` units where one character ends and the next
 * begins: an emoji keeps its skin tone and joined parts, a letter its marks.
 * A character that itself does not fit goes whole, and so does everything
 * from the first character longer than `longest` units on.
 */
export function cutGraphemes(text: string, max: number, longest = Infinity): string {
  if (text.length <= max && text.length <= longest) return text;
  const seg = graphemes();
  if (!seg) return cutText(text, max);
  let end = 0;
  for (const { index, segment } of seg.segment(text.slice(0, max + LOOK_PAST))) {
    if (index + segment.length > max || segment.length > longest) break;
    end = index + segment.length;
  }
  return text.slice(0, end);
}

/** The first character of `text` as the user sees it, or of one longer than any real character its first code point. */
export function firstCharacter(text: string): string {
  const point = text.codePointAt(0);
  if (point === undefined) return '';
  const seg = graphemes();
  if (seg) {
    for (const { segment } of seg.segment(text.slice(0, CHARACTER_MAX + LOOK_PAST))) {
      if (segment.length <= CHARACTER_MAX) return segment;
      break;
    }
  }
  return String.fromCodePoint(point);
}

/**
 * Combining marks (and the joiners between them) kept in a row: more than any
 * script stacks on one letter. Hundreds of marks on a letter make no text
 * anyone reads, and cost the text engine time that grows with their square.
 */
export const MARKS_KEPT = 8;
const MANY_MARKS = new RegExp(`[\\p{M}\\u200C\\u200D]{${MARKS_KEPT + 1}}`, 'u');
const MARK_RUNS = new RegExp(`([\\p{M}\\u200C\\u200D]{${MARKS_KEPT}})[\\p{M}\\u200C\\u200D]+`, 'gu');

/** `text` with every run of more than `MARKS_KEPT` combining marks cut to its first `MARKS_KEPT`; the rest unchanged. */
export function limitMarks(text: string): string {
  return MANY_MARKS.test(text) ? text.replace(MARK_RUNS, '$1') : text;
}

// More than any box shows: a name longer than this is cut before it is laid
// out, split into emoji or used in a tooltip, so that a name of tens of
// thousands of characters costs no more to draw than one that fills its box.
export const SHOWN_NAME_MAX = 256;
// Of a longer name only its start is looked at.
const NAME_SCAN = 4 * SHOWN_NAME_MAX;

/**
 * A name of another user as it is drawn: at most `SHOWN_NAME_MAX` units, cut
 * where a character ends and marked with an ellipsis when cut; a letter with
 * a few of its combining marks at most. A "character" longer than any real
 * one (an emoji joined to a hundred hearts) is cut off with what follows it:
 * drawn, it would cost as much as a hundred characters.
 */
export function shownName(name: string): string {
  if (name.length <= CHARACTER_MAX) return limitMarks(name);
  const scanned = name.length > NAME_SCAN ? name.slice(0, NAME_SCAN) : name;
  const limited = limitMarks(scanned);
  const cut = cutGraphemes(limited, SHOWN_NAME_MAX, CHARACTER_MAX);
  return cut.length < limited.length || scanned !== name ? cut + '\u2026' : cut;
}
