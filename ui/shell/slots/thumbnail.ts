// Authenticated thumbnails come from the media layer, which plugs its hook in
// here. Until then no thumbnail is ever available.
import { Slot } from './registry';

export interface Thumbnail {
  url: string | null;
  loading: boolean;
}

export type ThumbnailHook = (mxcUrl: string | null | undefined, width: number, height: number) => Thumbnail;

const none: ThumbnailHook = () => ({ url: null, loading: false });

const slot = new Slot<ThumbnailHook>('thumbnail');

/** Must be called before the first render (a hook cannot change under a view); a second call throws. */
export function provideThumbnailHook(next: ThumbnailHook): void {
  slot.provide(next);
}

export function useThumbnail(mxcUrl: string | null | undefined, width: number, height: number): Thumbnail {
  return (slot.get() ?? none)(mxcUrl, width, height);
}
