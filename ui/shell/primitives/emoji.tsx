import { memo } from 'react';
import { emojiImageUrl } from './emoji-images';
import { splitEmoji } from './logic/emoji';

const hasImage = (emoji: string) => emojiImageUrl(emoji) !== null;

function EmojiImage({ emoji, url, size, className = '' }: { emoji: string; url: string; size: number; className?: string }) {
  return (
    <img
      src={url}
      alt={emoji}
      draggable={false}
      className={`inline align-bottom ${className}`.trim()}
      data-emoji=""
      style={{ width: size, height: size, minWidth: size, minHeight: size }}
    />
  );
}

/** The text's pieces: every emoji (the first `max` of them) as an image of `size`, the rest as text. */
function pieces(text: string, size: number, className?: string, max?: number) {
  return splitEmoji(text, hasImage, max).map((piece, i) =>
    piece.kind === 'emoji' ? (
      <EmojiImage key={i} emoji={piece.text} url={emojiImageUrl(piece.text)!} size={size} className={className} />
    ) : (
      piece.text
    ),
  );
}

/**
 * One emoji as an image. A sequence the image set has no file for shows its
 * parts, as `EmojiText` does.
 */
export const Emoji = memo(function Emoji({ emoji, size = 20, className = '' }: { emoji: string; size?: number; className?: string }) {
  const url = emojiImageUrl(emoji);
  if (!url) return <>{pieces(emoji, size, className)}</>;
  return <EmojiImage emoji={emoji} url={url} size={size} className={className} />;
});

/** The text with every emoji (the first `maxEmoji` of them, when given) drawn as an image. */
export const EmojiText = memo(function EmojiText({
  text,
  emojiSize = 20,
  className = '',
  maxEmoji,
}: {
  text: string;
  emojiSize?: number;
  className?: string;
  maxEmoji?: number;
}) {
  if (!text) return null;
  return <span className={className}>{pieces(text, emojiSize, undefined, maxEmoji)}</span>;
});
