// The composer's area as a drop target for files, with its overlay while files are dragged over it.
import type { DragEvent, ReactNode, Ref } from 'react';
import { useTranslation } from 'react-i18next';

interface Props {
  isDragOver: boolean;
  onDragEnter(e: DragEvent): void;
  onDragLeave(e: DragEvent): void;
  onDragOver(e: DragEvent): void;
  onDrop(e: DragEvent): void;
  children: ReactNode;
  zoneRef?: Ref<HTMLDivElement>;
}

export function ComposerDropZone({ isDragOver, onDragEnter, onDragLeave, onDragOver, onDrop, children, zoneRef }: Props) {
  const { t } = useTranslation();
  return (
    <div
      ref={zoneRef}
      className="relative shrink-0 px-4 pb-6 pt-2"
      data-drop-zone=""
      onDragEnter={onDragEnter}
      onDragLeave={onDragLeave}
      onDragOver={onDragOver}
      onDrop={onDrop}
    >
      {children}
      {isDragOver && (
        <div
          className="pointer-events-none absolute inset-0 z-10 flex flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-accent bg-accent/10 backdrop-blur-sm"
          data-drop-overlay=""
        >
          <span className="text-[40px] leading-none">⬆</span>
          <span className="text-sm font-semibold text-text-primary">{t('chat.dropFilesToUpload')}</span>
        </div>
      )}
    </div>
  );
}
