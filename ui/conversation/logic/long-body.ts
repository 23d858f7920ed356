// Folding a long message body: a text body of tens of kilobytes costs the
// desktop web view about 100 ms to lay out every time its row is drawn, so a
// body past BODY_FOLD_LENGTH shows its first part and the rest only when the
// reader asks for it. So does a body of more than BODY_FOLD_LINES lines: a
// few thousand short lines within the length make a row tens of thousands
// of pixels tall, laid out line by line when the row is first drawn. Pure:
// no DOM.

import { cutText } from '@/shell/primitives/logic/text-cut';

/** Bodies longer than this (in UTF-16 units) are folded. */
export const BODY_FOLD_LENGTH = 4_000;
/** Bodies of more lines than this are folded after this many. */
export const BODY_FOLD_LINES = 50;
/** How far back from the fold a line break or blank is looked for, to cut between words. */
const CUT_SEARCH = 400;

/** The first BODY_FOLD_LINES lines of `text`, or null when it has no more than that. */
export function foldedLines(text: string): string | null {
  let at = -1;
  for (let n = 0; n < BODY_FOLD_LINES; n++) {
    at = text.indexOf('\n', at + 1);
    if (at < 0) return null;
  }
  return text.slice(0, at);
}

/**
 * The part of `text` shown while it is folded, or null when it is short
 * enough to show whole: its first BODY_FOLD_LINES lines, and of those, if
 * they are longer than the fold, the part up to the last line break, else
 * the last blank, of the final CUT_SEARCH units before the fold, else up to
 * the fold itself (never inside a surrogate pair).
 */
export function foldedHead(text: string): string | null {
  const lines = foldedLines(text);
  if (lines !== null) text = lines;
  if (text.length <= BODY_FOLD_LENGTH) return lines;
  const from = BODY_FOLD_LENGTH - CUT_SEARCH;
  const window = text.slice(from, BODY_FOLD_LENGTH);
  const newline = window.lastIndexOf('\n');
  if (newline >= 0) return text.slice(0, from + newline);
  const blank = Math.max(window.lastIndexOf(' '), window.lastIndexOf('\t'));
  if (blank >= 0) return text.slice(0, from + blank);
  return cutText(text, BODY_FOLD_LENGTH);
}
