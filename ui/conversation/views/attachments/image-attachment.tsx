// An image attachment: loaded near the visible part of the timeline, opened
// in the lightbox on a press; one too large to show is the file card.

import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ImageLightbox, useMxcMedia } from '@/media';
import { FailureBox, HeldBox, Placeholder, stringOf, useMediaSlot, type AttachmentProps } from './media-slot';
import { FileAttachment } from './file-attachment';

export function ImageAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const mimetype = stringOf(info?.mimetype);
  const [wanted, setWanted] = useState(false);
  const slot = useMediaSlot();
  // The open lightbox keeps its picture whatever the row's place.
  const active = slot.near || wanted;
  const media = useMxcMedia(active ? url : null, file, mimetype);
  const [broken, setBroken] = useState<string | null>(null);
  let inner: ReactNode;
  if (media.tooLarge) return <FileAttachment url={url} body={body} info={info} file={file} type="m.image" />;
  if (!active) inner = <HeldBox box={slot.box.current} width={300} height={200} />;
  else if (media.loading) {
    inner = (
      <Placeholder width={slot.box.current?.width ?? 300} height={slot.box.current?.height ?? 200}>
        <svg viewBox="0 0 24 24" className="size-8" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
          <rect x={3} y={5} width={18} height={14} rx={2} />
          <path d="M3 16l5-5 4 4 3-3 6 6" />
        </svg>
      </Placeholder>
    );
  } else if (!media.src || broken === media.src) inner = <FailureBox width={200} height={100} text={t('chat.imageFailedToLoad')} />;
  else {
    inner = (
      <>
        <img
          src={media.src}
          alt={body}
          draggable={false}
          className="max-h-[300px] max-w-[400px] cursor-pointer rounded-lg object-contain hover:opacity-90"
          style={{ maxWidth: 'min(400px, 100%)' }}
          onClick={() => setWanted(true)}
          onLoad={slot.measure}
          onError={() => setBroken(media.src)}
          data-attachment="image"
        />
        {body && !body.startsWith('image') && <div className="mt-1 truncate text-xs text-text-muted">{body}</div>}
        {wanted && media.src && (
          <ImageLightbox src={media.src} mxcUrl={url} file={file} mimetype={mimetype} alt={body} onClose={() => setWanted(false)} />
        )}
      </>
    );
  }
  return (
    <div ref={slot.ref} className="max-w-[400px]">
      {inner}
    </div>
  );
}
