// A PDF attachment over the whole window, one page at a time, with page
// turning and zoom. The bytes come whole (decrypted when encrypted) and are
// not cached; they are dropped when the viewer goes or its inputs change.

import { useCallback, useEffect, useState, type MouseEvent } from 'react';
import { createPortal } from 'react-dom';
import { Emoji } from '@/shell/primitives/emoji';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import { Name, plainFileName } from '@/shell/primitives/name';
import { fetchMediaBlob } from '../media-loader';
import { nextPage, PDF_START_SCALE, previousPage, zoomIn, zoomOut, zoomText } from '../logic/pdf-viewer';
import type { EncryptedFile } from '../decrypt-attachment';
import PdfDocument from './pdf-document';

export interface PdfLightboxProps {
  mxcUrl: string | null;
  file: EncryptedFile | null;
  mimetype?: string | null;
  alt?: string | null;
  onClose(): void;
}

interface Loaded {
  data: Uint8Array | null;
  loading: boolean;
  error: boolean;
}

const stop = (e: MouseEvent) => e.stopPropagation();

function HeaderButton({ label, disabled, onPress, children }: { label: string; disabled?: boolean; onPress(): void; children: string }) {
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      data-pdf-control={label}
      className="flex size-8 items-center justify-center rounded bg-white/10 text-lg text-white hover:bg-white/20 disabled:opacity-40"
      onClick={(e) => {
        e.stopPropagation();
        onPress();
      }}
    >
      {children}
    </button>
  );
}

export default function PdfLightbox({ mxcUrl, file, mimetype = null, alt, onClose }: PdfLightboxProps) {
  const [loaded, setLoaded] = useState<Loaded>({ data: null, loading: true, error: false });
  const [numPages, setNumPages] = useState<number | null>(null);
  const [pageNumber, setPageNumber] = useState(1);
  const [scale, setScale] = useState(PDF_START_SCALE);

  useEffect(() => {
    let live = true;
    setLoaded({ data: null, loading: true, error: false });
    setNumPages(null);
    void (async () => {
      try {
        const blob = mxcUrl ? await fetchMediaBlob(mxcUrl, file, mimetype) : null;
        if (!blob) throw new Error('Failed to fetch PDF');
        const data = new Uint8Array(await blob.arrayBuffer());
        if (live) setLoaded({ data, loading: false, error: false });
      } catch (err) {
        console.error('Failed to load PDF:', err);
        if (live) setLoaded({ data: null, loading: false, error: true });
      }
    })();
    return () => {
      live = false;
    };
  }, [mxcUrl, file, mimetype]);

  const layer = useEscapeLayer(onClose);
  // Page and zoom keys, while no overlay lies above the viewer.
  useEffect(() => {
    if (!layer.topmost) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'ArrowLeft') setPageNumber(previousPage);
      else if (e.key === 'ArrowRight') setPageNumber((p) => nextPage(p, numPages));
      else if (e.key === '+' || e.key === '=') setScale(zoomIn);
      else if (e.key === '-') setScale(zoomOut);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [layer.topmost, numPages]);

  const onLoaded = useCallback((count: number) => setNumPages(count), []);
  const onFailed = useCallback((err: unknown) => {
    console.warn('[PdfLightbox] The document could not be shown:', err);
    setLoaded((l) => ({ ...l, loading: false, error: true }));
  }, []);
  const onGoToPage = useCallback((n: number) => setPageNumber(n), []);

  const failed = loaded.error && !loaded.loading;
  const waiting = loaded.loading || (!failed && numPages === null);

  return createPortal(
    <div className="fixed inset-below-title-bar flex flex-col bg-black/90" style={{ zIndex: layer.zIndex }} data-pdf-viewer="" onClick={onClose}>
      <div
        className="flex shrink-0 items-center justify-between gap-4 bg-black/60 px-4 py-2 text-white"
        data-pdf-header=""
        onClick={(e) => {
          e.stopPropagation();
          onClose();
        }}
      >
        <Name className="text-sm font-medium" data-pdf-title="">
          {alt ? plainFileName(alt) : 'PDF Preview'}
        </Name>
        <div className="flex shrink-0 items-center gap-2 text-sm">
          {numPages !== null && numPages > 1 && (
            <>
              <HeaderButton label="Previous page" disabled={pageNumber <= 1} onPress={() => setPageNumber(previousPage)}>
                ‹
              </HeaderButton>
              <span className="tabular-nums" data-pdf-pages="">
                {pageNumber} / {numPages}
              </span>
              <HeaderButton label="Next page" disabled={pageNumber >= numPages} onPress={() => setPageNumber((p) => nextPage(p, numPages))}>
                ›
              </HeaderButton>
            </>
          )}
          <HeaderButton label="Zoom out" onPress={() => setScale(zoomOut)}>
            −
          </HeaderButton>
          <span className="w-12 text-center tabular-nums" data-pdf-zoom="">
            {zoomText(scale)}
          </span>
          <HeaderButton label="Zoom in" onPress={() => setScale(zoomIn)}>
            +
          </HeaderButton>
          <HeaderButton label="Close" onPress={onClose}>
            ×
          </HeaderButton>
        </div>
      </div>
      <div className="flex min-h-0 flex-1 justify-center overflow-auto p-4">
        <div className="relative m-auto" onClick={stop} data-pdf-area="">
          {waiting && !failed && (
            <div className="flex flex-col items-center gap-3 p-8 text-white/80" data-pdf-loading="">
              <span className="size-8 animate-spin rounded-full border-2 border-white/30 border-t-white" />
              <span>Loading PDF...</span>
            </div>
          )}
          {failed && (
            <div className="flex flex-col items-center gap-2 p-8 text-white/80" data-pdf-failed="">
              <Emoji emoji="⚠️" size={32} />
              <span>Failed to load PDF</span>
            </div>
          )}
          {loaded.data && !failed && (
            <div className={numPages === null ? 'hidden' : undefined}>
              <PdfDocument data={loaded.data} pageNumber={pageNumber} scale={scale} onLoaded={onLoaded} onFailed={onFailed} onGoToPage={onGoToPage} />
            </div>
          )}
        </div>
      </div>
    </div>,
    document.body,
  );
}
