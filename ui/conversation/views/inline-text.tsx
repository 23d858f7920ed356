// Text inside a paragraph: user ids as mention chips, custom-emoji shortcodes
// of the room's packs as images, Unicode emoji as emoji images.

import { isolate } from '@/shell/primitives/name';
import { memo, useCallback, type ReactNode } from 'react';
import { EmojiText } from '@/shell/primitives/emoji';
import { usablePacksOf, useEmojiPackStore } from '@/sync';
import { splitMentions, splitShortcodes, type InlinePiece } from '../logic/message-text';
import { useMxcThumbnail } from '@/media';

export function CustomEmojiImage({ name, mxc, size, thumb }: { name: string; mxc: string; size: number; thumb: number }) {
  const { src } = useMxcThumbnail(mxc, thumb, thumb);
  // The tooltip is isolated so a hostile name cannot reorder it; the alternative
  // text stays the shortcode as typed, which is what a copy of the text carries.
  const shortcode = `:${name}:`;
  const label = isolate(shortcode);
  if (!src) return <span className="inline-block align-bottom" style={{ width: size, height: size }} title={label} />;
  return <img src={src} alt={shortcode} title={label} draggable={false} className="inline align-bottom" style={{ width: size, height: size }} />;
}

function useShortcodeResolver(roomId: string | undefined): ((name: string) => string | null) | null {
  // The resolver is reused until the room's packs or the user's pack change.
  const packs = useEmojiPackStore((s) => (roomId ? usablePacksOf(s, roomId) : undefined));
  const userPack = useEmojiPackStore((s) => s.userPack);
  const resolve = useCallback(
    (name: string) => (roomId ? useEmojiPackStore.getState().resolveShortcode(roomId, name) : null),
    [roomId, packs, userPack],
  );
  return roomId ? resolve : null;
}

// Every chip and image is an element: a 64 KiB body of emoji or mentions
// would otherwise make tens of thousands of them per row. Beyond these
// bounds the text is drawn as it is (emoji as the font's glyphs).
const MAX_PIECES = 500;
const MAX_EMOJI_TEXT = 1000;

function Pieces({ text, pieces }: { text: string; pieces: InlinePiece[] }) {
  if (pieces.length > MAX_PIECES) return <>{text}</>;
  return (
    <>
      {pieces.map((p, i) => {
        if (p.kind === 'mention') {
          return (
            <span key={i} className={`rounded px-1 font-medium text-accent ${p.own ? 'bg-accent/30' : 'bg-accent/15'}`} data-mention="">
              {p.text}
            </span>
          );
        }
        if (p.kind === 'custom') return <CustomEmojiImage key={i} name={p.name} mxc={p.mxc} size={20} thumb={48} />;
        if (p.text.length > MAX_EMOJI_TEXT) return <span key={i}>{p.text}</span>;
        return <EmojiText key={i} text={p.text} emojiSize={20} />;
      })}
    </>
  );
}

function WithShortcodes({ text, ownUserId, roomId }: { text: string; ownUserId: string | null; roomId: string }) {
  const resolve = useShortcodeResolver(roomId);
  const pieces: InlinePiece[] = splitMentions(text, ownUserId).flatMap((p) =>
    p.kind === 'text' && resolve ? splitShortcodes(p.text, resolve) : [p],
  );
  return <Pieces text={text} pieces={pieces} />;
}

// A run of more printable ASCII characters than this without a blank (an
// address, a token, a row of punctuation) gets a line break opportunity after
// every so many of them: the desktop web view measures a long unbroken run
// glyph by glyph for every line it wraps it onto, which for a few thousand
// characters costs as much as a page of words. ASCII only: no character of
// it joins or combines with the next.
const UNBROKEN = 64;
const LONG_RUN = new RegExp(`[\\x21-\\x7e]{${UNBROKEN + 1},}`, 'g');

/** The text with a line break opportunity (<wbr>, which a copy of the text leaves out) within every long run. */
export function breakable(text: string): ReactNode {
  if (text.length <= UNBROKEN || !LONG_RUN.test(text)) return text;
  LONG_RUN.lastIndex = 0;
  const parts: ReactNode[] = [];
  let last = 0;
  for (const m of text.matchAll(LONG_RUN)) {
    parts.push(text.slice(last, m.index));
    for (let i = 0; i < m[0].length; i += UNBROKEN) {
      if (i > 0) parts.push(<wbr key={parts.length} />);
      parts.push(m[0].slice(i, i + UNBROKEN));
    }
    last = m.index + m[0].length;
  }
  parts.push(text.slice(last));
  return parts;
}

// Printable ASCII (and line breaks and tabs) without "@" or ":" holds no mention, shortcode or emoji.
const PLAIN_ASCII = /^[\t\n\x20-\x39\x3b-\x3f\x41-\x7e]*$/;

// Printable ASCII (and line breaks and tabs): no emoji in it.
const ASCII = /^[\t\n\x20-\x7e]*$/;

/**
 * Text that gets no mention chips or custom emoji (in emphasis, links,
 * headings, table cells and lists): its Unicode emoji are drawn as images all
 * the same, as a paragraph's are.
 */
export function EmojiOnlyText({ text }: { text: string }) {
  if (ASCII.test(text)) return <>{breakable(text)}</>;
  if (text.length > MAX_EMOJI_TEXT) return <>{text}</>;
  return <EmojiText text={text} emojiSize={20} />;
}

export const InlineText = memo(function InlineText({ text, ownUserId, roomId }: { text: string; ownUserId: string | null; roomId?: string }) {
  if (PLAIN_ASCII.test(text)) return <>{breakable(text)}</>;
  // Text without a colon holds no shortcode: it need not follow the emoji packs.
  if (roomId && text.includes(':')) return <WithShortcodes text={text} ownUserId={ownUserId} roomId={roomId} />;
  return <Pieces text={text} pieces={splitMentions(text, ownUserId)} />;
});
