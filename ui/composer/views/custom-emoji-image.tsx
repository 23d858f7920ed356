// A custom emoji's picture: its authenticated thumbnail, or the grinning face
// while it has none.
import { memo } from 'react';
import { Emoji } from '@/shell/primitives/emoji';
import { useThumbnail } from '../seams';

export const CustomEmojiImage = memo(function CustomEmojiImage({ mxcUrl, shortcode, size }: { mxcUrl: string; shortcode: string; size: number }) {
  const { url } = useThumbnail(mxcUrl, 32, 32);
  if (!url) return <Emoji emoji={'\u{1F600}'} size={size} />;
  return (
    <img
      src={url}
      alt={`:${shortcode}:`}
      title={`:${shortcode}:`}
      width={size}
      height={size}
      className="inline-block object-contain"
      loading="lazy"
    />
  );
});
