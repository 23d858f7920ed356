// The files waiting to be sent, with the send tile last.
import { useTranslation } from 'react-i18next';
import { Emoji } from '@/shell/primitives/emoji';
import type { PendingFile } from '../types';

interface Props {
  pendingFiles: readonly PendingFile[];
  onRemove(index: number): void;
  onSend(): void;
  isUploading: boolean;
  uploadProgress: string;
}

export function PendingUploadsTray({ pendingFiles, onRemove, onSend, isUploading, uploadProgress }: Props) {
  const { t } = useTranslation();
  if (pendingFiles.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-2 rounded-t-lg bg-bg-secondary p-2" data-upload-tray="">
      {pendingFiles.map((p, i) => (
        <div key={p.id} className="group relative h-20 w-20 overflow-hidden rounded bg-bg-input" data-pending-file={p.file.name}>
          {p.previewUrl ? (
            <img src={p.previewUrl} alt={p.file.name} className="h-full w-full object-cover" />
          ) : (
            <div className="flex h-full flex-col items-center justify-center gap-1 p-1">
              <Emoji emoji="📄" size={28} />
              <span className="max-w-[72px] truncate text-xs text-text-secondary">{p.file.name}</span>
            </div>
          )}
          {p.error !== undefined && (
            <div
              className="absolute inset-x-0 bottom-0 bg-red/90 px-1 text-[10px] leading-tight text-white"
              data-upload-error=""
              title={p.error || t('errors.generic')}
            >
              <span className="line-clamp-2">{p.error || t('errors.generic')}</span>
            </div>
          )}
          <button
            type="button"
            aria-label="Remove"
            className="absolute right-0.5 top-0.5 hidden h-5 w-5 items-center justify-center rounded-full bg-red text-xs text-white group-hover:flex"
            onClick={() => onRemove(i)}
          >
            ×
          </button>
        </div>
      ))}
      <button
        type="button"
        disabled={isUploading}
        onClick={onSend}
        data-send-uploads=""
        className="flex h-20 w-20 flex-col items-center justify-center gap-1 rounded bg-accent text-xs text-white disabled:opacity-70"
      >
        {isUploading ? (
          <>
            <span className="h-4 w-4 animate-spin rounded-full border-2 border-white border-t-transparent" />
            <span className="px-1 text-center">{uploadProgress}</span>
          </>
        ) : (
          <>
            <span className="text-lg">➤</span>
            <span>{t('actions.send')}</span>
          </>
        )}
      </button>
    </div>
  );
}
