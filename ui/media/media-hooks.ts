// The two view accessors of the media loader: {src, loading} for a
// thumbnail or a whole attachment. An answer that arrives after the inputs
// changed, or after the view went, is dropped.

import { useEffect, useState } from 'react';
import { thumbnailKey } from './logic/content-uri';
import { fetchImageAsBlob, fetchMediaAsBlob, isTooLarge, mediaKey, peekCached, touchCached } from './media-loader';
import type { EncryptedFile } from './decrypt-attachment';

export interface MediaView {
  src: string | null;
  loading: boolean;
}

export interface AttachmentView extends MediaView {
  /** The media turned out larger than the display cap: the view shows the file card instead. */
  tooLarge: boolean;
}

const isMxc = (uri: string | null | undefined): uri is string => typeof uri === 'string' && uri.startsWith('mxc://');

interface Loaded {
  key: string | null;
  src: string | null;
}

export function useMxcThumbnail(mxc: string | null | undefined, width = 96, height = 96): MediaView {
  const key = isMxc(mxc) ? thumbnailKey(mxc, width, height) : null;
  const [loaded, setLoaded] = useState<Loaded>(() => ({ key, src: key ? peekCached(key) : null }));
  useEffect(() => {
    if (!key || !isMxc(mxc)) return;
    const hit = touchCached(key);
    if (hit) {
      setLoaded({ key, src: hit });
      return;
    }
    let current = true;
    void fetchImageAsBlob(mxc, width, height).then((src) => {
      if (current) setLoaded({ key, src });
    });
    return () => {
      current = false;
    };
  }, [key, mxc, width, height]);
  if (!key) return { src: null, loading: false };
  if (loaded.key !== key) {
    const cached = peekCached(key);
    return { src: cached, loading: !cached };
  }
  return { src: loaded.src, loading: false };
}

export function useMxcMedia(mxc: string | null | undefined, file: EncryptedFile | null, mimetype: string | null): AttachmentView {
  const key = isMxc(mxc) ? mediaKey(mxc, file, mimetype) : null;
  const [loaded, setLoaded] = useState<Loaded>(() => ({ key, src: key ? peekCached(key) : null }));
  useEffect(() => {
    if (!key || !isMxc(mxc)) return;
    const hit = peekCached(key);
    if (hit) {
      setLoaded({ key, src: hit });
      return;
    }
    let current = true;
    void fetchMediaAsBlob(mxc, file, mimetype).then((src) => {
      if (current) setLoaded({ key, src });
    });
    return () => {
      current = false;
    };
    // The key stands for the file record and the type.
  }, [key]);
  if (!key) return { src: null, loading: false, tooLarge: false };
  if (loaded.key !== key) {
    const cached = peekCached(key);
    return { src: cached, loading: !cached, tooLarge: false };
  }
  return { src: loaded.src, loading: false, tooLarge: !loaded.src && isTooLarge(key) };
}
