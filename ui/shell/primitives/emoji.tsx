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
      style={{ width: size, height: size, minWidth: size, minHeight: size }}
    />
  );
}

/** The text's pieces: every emoji as an image of `size`, the rest as text. */
function pieces(text: string, size: number, className?: string) {
  return splitEmoji(text, hasImage).map((piece, i) =>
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

/** The text with every emoji drawn as an image. */
export const EmojiText = memo(function EmojiText({ text, emojiSize = 20, className = '' }: { text: string; emojiSize?: number; className?: string }) {
  if (!text) return null;
  return <span className={className}>{pieces(text, emojiSize)}</span>;
});
