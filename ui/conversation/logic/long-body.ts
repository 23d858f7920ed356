// Folding a long message body: a text body of tens of kilobytes costs the
// desktop web view about 100 ms to lay out every time its row is drawn, so a
// body past BODY_FOLD_LENGTH shows its first part and the rest only when the
// reader asks for it. Pure: no DOM.

import { cutText } from '@/shell/primitives/logic/text-cut';

/** Bodies longer than this (in UTF-16 units) are folded. */
export const BODY_FOLD_LENGTH = 4_000;
/** How far back from the fold a line break or blank is looked for, to cut between words. */
const CUT_SEARCH = 400;

/**
 * The part of `text` shown while it is folded, or null when it is short
 * enough to show whole. The part ends at the last line break, else the last
 * blank, of the final CUT_SEARCH units before the fold, else at the fold
 * itself (never inside a surrogate pair).
 */
export function foldedHead(text: string): string | null {
  if (text.length <= BODY_FOLD_LENGTH) return null;
  const from = BODY_FOLD_LENGTH - CUT_SEARCH;
  const window = text.slice(from, BODY_FOLD_LENGTH);
  const newline = window.lastIndexOf('\n');
  if (newline >= 0) return text.slice(0, from + newline);
  const blank = Math.max(window.lastIndexOf(' '), window.lastIndexOf('\t'));
  if (blank >= 0) return text.slice(0, from + blank);
  return cutText(text, BODY_FOLD_LENGTH);
}
