// One image over the whole window, with a save button for the full-size file.

import { useEffect, useState } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import { cachedBlob, fetchMediaBlob, isCachedBlobUrl } from '../media-loader';
import { decodeDataUrl } from '../logic/data-url';
import { imageSaveName } from '../logic/save-name';
import { saveBlob } from '../save-file';
import { getHttpFetch } from '@/session';
import type { EncryptedFile } from '../decrypt-attachment';

export interface ImageLightboxProps {
  src: string;
  mxcUrl?: string | null;
  file?: EncryptedFile | null;
  mimetype?: string | null;
  alt?: string | null;
  onClose(): void;
}

// The shown image's bytes. A "blob:" or "data:" address is the page's own,
// which the host's HTTP client cannot read: the cache's bytes, the data
// address decoded, or the page's own fetch; only other addresses go to the
// HTTP client.
async function bytesOfSource(src: string): Promise<Blob | null> {
  const cached = cachedBlob(src);
  if (cached) return cached;
  const data = decodeDataUrl(src);
  if (data) return data;
  const local = src.startsWith('blob:') || src.startsWith('data:');
  const res = await (local ? globalThis.fetch(src) : getHttpFetch()(src));
  return res.ok ? await res.blob() : null;
}

export function ImageLightbox({ src, mxcUrl, file = null, mimetype = null, alt, onClose }: ImageLightboxProps) {
  const { t } = useTranslation();
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);

  const layer = useEscapeLayer(onClose);

  // A "blob:" address the cache does not own is released with the lightbox.
  useEffect(
    () => () => {
      if (src.startsWith('blob:') && !isCachedBlobUrl(src)) URL.revokeObjectURL(src);
    },
    [src],
  );

  useEffect(() => {
    if (!saved) return;
    const timer = setTimeout(() => setSaved(false), 2000);
    return () => clearTimeout(timer);
  }, [saved]);

  const save = async () => {
    setSaving(true);
    setSaved(false);
    try {
      const blob = mxcUrl ? await fetchMediaBlob(mxcUrl, file, mimetype) : await bytesOfSource(src);
      if (!blob) throw new Error('Failed to fetch image');
      const { name, extension } = imageSaveName(alt);
      if (await saveBlob(blob, name, extension ? { name: 'Image', extensions: [extension] } : null)) setSaved(true);
    } catch (err) {
      console.error('Failed to save image:', err);
    } finally {
      setSaving(false);
    }
  };

  return createPortal(
    <div
      className="fixed inset-below-title-bar flex items-center justify-center bg-black/80 backdrop-blur-sm"
      style={{ zIndex: layer.zIndex }}
      data-lightbox=""
      onClick={onClose}
    >
      <div className="absolute top-4 right-4 flex gap-2">
        <button
          type="button"
          title={t('common.saveImage')}
          disabled={saving}
          data-lightbox-save=""
          className="flex size-10 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20 disabled:opacity-60"
          onClick={(e) => {
            e.stopPropagation();
            void save();
          }}
        >
          {saving ? (
            <span className="size-4 animate-spin rounded-full border-2 border-white/40 border-t-white" />
          ) : saved ? (
            <svg viewBox="0 0 16 16" className="size-5 text-green" fill="none" stroke="currentColor" strokeWidth={2} aria-hidden="true">
              <path d="M3 8.5l3 3 7-7" />
            </svg>
          ) : (
            <svg viewBox="0 0 16 16" className="size-5" fill="none" stroke="currentColor" strokeWidth={1.6} aria-hidden="true">
              <path d="M8 2v8M4.5 6.5 8 10l3.5-3.5M3 13h10" />
            </svg>
          )}
        </button>
        <button
          type="button"
          aria-label="Close"
          data-lightbox-close=""
          className="flex size-10 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20"
          onClick={(e) => {
            e.stopPropagation();
            onClose();
          }}
        >
          <svg viewBox="0 0 16 16" className="size-5" fill="none" stroke="currentColor" strokeWidth={1.8} aria-hidden="true">
            <path d="M4 4l8 8M12 4l-8 8" />
          </svg>
        </button>
      </div>
      <img
        src={src}
        alt={alt || 'Image preview'}
        className="max-h-[90vh] max-w-[90vw] rounded-lg object-contain shadow-2xl"
        onClick={(e) => e.stopPropagation()}
      />
    </div>,
    document.body,
  );
}
