// Names written by other people (senders, rooms, sections, files, emoji).
// A name may hold direction marks and overrides; isolated, it cannot reorder
// the text around it, and it is cut with an ellipsis within its box.

import type { CSSProperties, ReactNode } from 'react';
import { EmojiText } from './emoji';
import { shownName } from './logic/text-cut';

export { shownName, SHOWN_NAME_MAX } from './logic/text-cut';

const FSI = '\u2068';
const PDI = '\u2069';

// Emoji of one name drawn as images: more than any name box shows. Those
// after them stay text.
export const NAME_EMOJI_MAX = 32;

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

/** A name as drawn with its emoji as images (`emojiSize` pixels): cut as `shownName` cuts it, a few of its emoji drawn. */
export function NameText({ name, emojiSize }: { name: string; emojiSize: number }) {
  return <EmojiText text={shownName(name)} emojiSize={emojiSize} maxEmoji={NAME_EMOJI_MAX} />;
}

/**
 * A name in the page: isolated (`<bdi>`) and cut with an ellipsis within its
 * box. A name given as text is cut first (`shownName`), and with `emojiSize`
 * its emoji are drawn as images of that size.
 */
export function Name({
  children,
  className = '',
  style,
  title,
  emojiSize,
  ...data
}: { children: ReactNode; className?: string; style?: CSSProperties; title?: string; emojiSize?: number } & Record<`data-${string}`, string>) {
  let content = children;
  if (typeof children === 'string') content = emojiSize ? <NameText name={children} emojiSize={emojiSize} /> : shownName(children);
  return (
    <bdi className={`inline-block max-w-full min-w-0 truncate align-bottom ${className}`} style={style} title={title} {...data}>
      {content}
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
