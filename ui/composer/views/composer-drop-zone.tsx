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
          <svg
            viewBox="0 0 24 24"
            className="size-10 text-accent"
            aria-hidden="true"
            fill="none"
            stroke="currentColor"
            strokeWidth={2}
            strokeLinecap="round"
            strokeLinejoin="round"
          >
            <path d="M12 15V3M7 8l5-5 5 5M4 15v4a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-4" />
          </svg>
          <span className="text-sm font-semibold text-text-primary">{t('chat.dropFilesToUpload')}</span>
        </div>
      )}
    </div>
  );
}
