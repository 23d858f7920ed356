import { memo } from 'react';
import { emojiImageUrl } from './emoji-images';
import { splitEmoji } from './logic/emoji';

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

export const Emoji = memo(function Emoji({ emoji, size = 20, className = '' }: { emoji: string; size?: number; className?: string }) {
  const url = emojiImageUrl(emoji);
  if (!url) return <>{emoji}</>;
  return <EmojiImage emoji={emoji} url={url} size={size} className={className} />;
});

/** The text with every emoji drawn as an image. */
export const EmojiText = memo(function EmojiText({ text, emojiSize = 20, className = '' }: { text: string; emojiSize?: number; className?: string }) {
  if (!text) return null;
  return (
    <span className={className}>
      {splitEmoji(text).map((piece, i) => {
        const url = piece.kind === 'emoji' ? emojiImageUrl(piece.text) : null;
        return url ? <EmojiImage key={i} emoji={piece.text} url={url} size={emojiSize} /> : piece.text;
      })}
    </span>
  );
});
