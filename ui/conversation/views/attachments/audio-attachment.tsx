// An audio attachment, played inline; one too large to load is the file card.

import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useMxcMedia } from '@/media';
import { FailureBox, Placeholder, stringOf, type AttachmentProps } from './media-slot';
import { FileAttachment } from './file-attachment';

export function AudioAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const media = useMxcMedia(url, file, stringOf(info?.mimetype));
  const [broken, setBroken] = useState<string | null>(null);
  if (media.tooLarge) return <FileAttachment url={url} body={body} info={info} file={file} type="m.audio" />;
  if (media.loading) return <Placeholder width={300} height={54} round />;
  if (!media.src || broken === media.src) return <FailureBox width={300} height={40} text={t('chat.audioFailedToLoad')} />;
  return (
    <audio
      src={media.src}
      controls
      preload="metadata"
      style={{ maxWidth: 'min(400px, 100%)' }}
      onError={() => setBroken(media.src)}
      data-attachment="audio"
    />
  );
}
