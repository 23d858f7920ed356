// A video attachment: loaded near the visible part of the timeline, played
// inline; one too large to show is the file card.

import { useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useMxcMedia } from '@/media';
import { FailureBox, HeldBox, Placeholder, stringOf, useMediaSlot, type AttachmentProps } from './media-slot';
import { FileAttachment } from './file-attachment';

export function VideoAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const slot = useMediaSlot();
  const media = useMxcMedia(slot.near ? url : null, file, stringOf(info?.mimetype));
  const [broken, setBroken] = useState<string | null>(null);
  let inner: ReactNode;
  if (media.tooLarge) return <FileAttachment url={url} body={body} info={info} file={file} type="m.video" />;
  if (!slot.near) inner = <HeldBox box={slot.box.current} width={350} height={200} />;
  else if (media.loading) {
    inner = (
      <Placeholder width={slot.box.current?.width ?? 350} height={slot.box.current?.height ?? 200}>
        <svg viewBox="0 0 24 24" className="size-8" fill="currentColor" aria-hidden="true">
          <path d="M8 5v14l11-7z" />
        </svg>
      </Placeholder>
    );
  } else if (!media.src || broken === media.src) inner = <FailureBox width={300} height={60} text={t('chat.videoFailedToLoad')} />;
  else {
    inner = (
      <video
        src={media.src}
        controls
        preload="metadata"
        className="max-h-[300px] rounded-lg"
        style={{ maxWidth: 'min(400px, 100%)' }}
        onLoadedMetadata={slot.measure}
        onError={() => setBroken(media.src)}
        data-attachment="video"
      />
    );
  }
  return (
    <div ref={slot.ref} className="w-fit max-w-full">
      {inner}
    </div>
  );
}
