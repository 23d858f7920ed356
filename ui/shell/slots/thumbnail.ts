// Authenticated thumbnails come from the media layer, which plugs its hook in
// here. Until then no thumbnail is ever available.

export interface Thumbnail {
  url: string | null;
  loading: boolean;
}

export type ThumbnailHook = (mxcUrl: string | null | undefined, width: number, height: number) => Thumbnail;

const none: ThumbnailHook = () => ({ url: null, loading: false });

let hook: ThumbnailHook = none;

/** Must be called before the first render; a hook cannot change under a view. */
export function provideThumbnailHook(next: ThumbnailHook): void {
  hook = next;
}

export function useThumbnail(mxcUrl: string | null | undefined, width: number, height: number): Thumbnail {
  return hook(mxcUrl, width, height);
}
