// Names written by other people (senders, rooms, sections, files, emoji).
// A name may hold direction marks and overrides; isolated, it cannot reorder
// the text around it, and it is cut with an ellipsis within its box.

import type { CSSProperties, ReactNode } from 'react';
import { cutText } from './logic/text-cut';

const FSI = '\u2068';
const PDI = '\u2069';

// More than any box shows: a name longer than this is cut before it is laid
// out, so that a name of tens of thousands of characters costs no more to
// draw than one that fills its box.
export const SHOWN_NAME_MAX = 256;

/** The name as drawn: at most `SHOWN_NAME_MAX` characters, a longer one cut with an ellipsis. */
export function shownName(name: string): string {
  return name.length <= SHOWN_NAME_MAX ? name : cutText(name, SHOWN_NAME_MAX) + '\u2026';
}

/** A name for plain-text places (titles, tooltips, labels): between FSI and PDI. */
export function isolate(name: string): string {
  return FSI + name + PDI;
}

// Embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069).
const BIDI_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;

/**
 * A file name as shown: without direction controls, so its characters appear
 * in the order they are stored and an extension cannot be disguised; cut as
 * every shown name is.
 */
export function plainFileName(name: string): string {
  return shownName(name.replace(BIDI_CONTROLS, ''));
}

/** A name in the page: isolated (`<bdi>`) and cut with an ellipsis within its box. */
export function Name({
  children,
  className = '',
  style,
  title,
  ...data
}: { children: ReactNode; className?: string; style?: CSSProperties; title?: string } & Record<`data-${string}`, string>) {
  return (
    <bdi className={`inline-block max-w-full min-w-0 truncate align-bottom ${className}`} style={style} title={title} {...data}>
      {typeof children === 'string' ? shownName(children) : children}
    </bdi>
  );
}

/** A dialog title made of a name and the program's own suffix: the name is cut, the suffix always shows. */
export function NamedTitle({ name, suffix }: { name: string; suffix: string }) {
  return (
    <span className="flex min-w-0" data-named-title="">
      <Name className="shrink">{name}</Name>
      <span className="shrink-0 whitespace-pre">{` \u2014 ${suffix}`}</span>
    </span>
  );
}
