// The file card: name, size, saving to disk and, for a PDF, the preview.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { plainFileName } from '@/shell/primitives/name';
import { formatFileSize } from '../../logic/message-text';
import { LazyPdfLightbox as PdfLightbox } from '@/media';
import { saveAttachment } from '../../save-attachment';
import { stringOf, type AttachmentProps } from './media-slot';

export function FileAttachment({ url, body, info, file }: AttachmentProps) {
  const { t } = useTranslation();
  const [state, setState] = useState<'idle' | 'saving' | 'saved'>('idle');
  const [pdfOpen, setPdfOpen] = useState(false);
  const mimetype = stringOf(info?.mimetype);
  const size = typeof info?.size === 'number' && Number.isFinite(info.size) && info.size >= 0 ? info.size : null;
  const isPdf = mimetype === 'application/pdf' || body.toLowerCase().endsWith('.pdf');
  useEffect(() => {
    if (state !== 'saved') return;
    const timer = setTimeout(() => setState('idle'), 2000);
    return () => clearTimeout(timer);
  }, [state]);
  const save = async () => {
    setState('saving');
    try {
      const saved = await saveAttachment(url, file, mimetype, body, 'Failed to fetch file');
      setState(saved ? 'saved' : 'idle');
    } catch (err) {
      console.error('Failed to save file:', err);
      setState('idle');
    }
  };
  return (
    <div className="flex max-w-[400px] items-center gap-3 rounded-lg border border-border bg-bg-secondary p-3" data-attachment="file">
      <svg viewBox="0 0 24 24" className="size-8 shrink-0 text-text-muted" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
        <path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />
        <path d="M14 3v5h5" />
      </svg>
      <div className="min-w-0 flex-1">
        <div className="truncate text-sm text-text-link" dir="auto" data-file-name="">
          {plainFileName(body)}
        </div>
        {size !== null && <div className="text-xs text-text-muted">{formatFileSize(size)}</div>}
      </div>
      {isPdf && (
        <button
          type="button"
          title={t('chat.previewPdf')}
          className="rounded p-1.5 text-text-muted hover:bg-bg-hover"
          onClick={() => setPdfOpen(true)}
        >
          <svg viewBox="0 0 24 24" className="size-5" fill="none" stroke="currentColor" strokeWidth={1.5} aria-hidden="true">
            <path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z" />
            <circle cx={12} cy={12} r={3} />
          </svg>
        </button>
      )}
      {state === 'saving' ? (
        <span className="size-5 animate-spin rounded-full border-2 border-text-muted/40 border-t-text-muted" data-saving="" />
      ) : (
        <button
          type="button"
          title={t('chat.download')}
          className="rounded p-1.5 text-text-muted hover:bg-bg-hover"
          onClick={() => void save()}
          data-file-download=""
        >
          {state === 'saved' ? (
            <svg viewBox="0 0 16 16" className="size-5 text-green" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
              <path d="M3 8.5l3 3 7-7" />
            </svg>
          ) : (
            <svg viewBox="0 0 16 16" className="size-5" fill="none" stroke="currentColor" strokeWidth={1.6} aria-hidden="true">
              <path d="M8 2v8M4.5 6.5 8 10l3.5-3.5M3 13h10" />
            </svg>
          )}
        </button>
      )}
      {pdfOpen && <PdfLightbox mxcUrl={url} file={file} mimetype={mimetype} alt={body} onClose={() => setPdfOpen(false)} />}
    </div>
  );
}
