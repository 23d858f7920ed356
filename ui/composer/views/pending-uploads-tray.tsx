// The files waiting to be sent, with the send tile last. A file whose upload
// failed is marked on its tile, and the reason is said in full below the
// tiles: a tile is too small to hold a sentence.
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
  const failed = pendingFiles.filter((p) => p.error !== undefined);
  return (
    <div className="rounded-t-lg bg-bg-secondary p-2" data-upload-tray="">
      <div className="flex flex-wrap gap-2">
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
              <>
                <div className="pointer-events-none absolute inset-0 rounded ring-2 ring-red ring-inset" />
                <span className="absolute bottom-1 left-1" data-upload-failed="">
                  <FailedMark />
                </span>
              </>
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
      {failed.map((p) => (
        <p
          key={p.id}
          className="mt-2 flex items-start gap-2 rounded border border-red/60 bg-red/10 px-2 py-1 text-xs leading-snug text-text-primary"
          role="alert"
          data-upload-error={p.file.name}
        >
          <FailedMark />
          <span className="min-w-0 flex-1 wrap-anywhere">
            <bdi className="font-semibold">{p.file.name}</bdi>: {p.error || t('errors.generic')}
          </span>
        </p>
      ))}
    </div>
  );
}

/** The red mark of a failed upload, on its tile and before its reason. */
function FailedMark() {
  return (
    <svg viewBox="0 0 16 16" className="size-4 shrink-0" aria-hidden="true">
      <circle cx={8} cy={8} r={7} className="fill-red" />
      <path d="M8 4.5v4.25" stroke="white" strokeWidth={1.75} strokeLinecap="round" />
      <circle cx={8} cy={11.4} r={1} fill="white" />
    </svg>
  );
}
