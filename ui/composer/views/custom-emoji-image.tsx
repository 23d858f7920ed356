// A custom emoji's picture: its authenticated thumbnail, or the grinning face
// while it has none. With `whenVisible`, the thumbnail is asked for only once
// the picture has scrolled into view (long grids of many packs).
import { memo, useEffect, useRef, useState } from 'react';
import { Emoji } from '@/shell/primitives/emoji';
import { useThumbnail } from '@/shell/slots/thumbnail';

function useSeen(enabled: boolean): [React.RefObject<HTMLSpanElement | null>, boolean] {
  const ref = useRef<HTMLSpanElement>(null);
  const [seen, setSeen] = useState(!enabled);
  useEffect(() => {
    if (seen || !ref.current) return;
    if (typeof IntersectionObserver === 'undefined') {
      setSeen(true);
      return;
    }
    const io = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setSeen(true);
    });
    io.observe(ref.current);
    return () => io.disconnect();
  }, [seen]);
  return [ref, seen];
}

interface Props {
  mxcUrl: string;
  shortcode: string;
  size: number;
  whenVisible?: boolean;
}

export const CustomEmojiImage = memo(function CustomEmojiImage({ mxcUrl, shortcode, size, whenVisible = false }: Props) {
  const [ref, seen] = useSeen(whenVisible);
  const { url } = useThumbnail(seen ? mxcUrl : null, 32, 32);
  return (
    <span ref={ref} className="inline-flex" data-custom-emoji={shortcode}>
      {url ? (
        <img src={url} alt={`:${shortcode}:`} title={`:${shortcode}:`} width={size} height={size} className="inline-block object-contain" />
      ) : (
        <Emoji emoji={'\u{1F600}'} size={size} />
      )}
    </span>
  );
});
