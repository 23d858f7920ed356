// The address of the user's own picture, kept with the session. The media
// loader comes later in the build order and builds every media address (by
// the server's choice of endpoints); it plugs that builder in here
// (`provideThumbnailAddress`). Without it the session keeps no address.

import { Slot } from '../shell/slots/registry';

/** The thumbnail address of a content URI at that size, once the server's endpoints are known; null for none. */
export type ThumbnailAddress = (mxc: string, width: number, height: number) => Promise<string | null>;

const slot = new Slot<ThumbnailAddress>('media address');

/** Plugs the media loader's address builder in; call before start-up. A second call throws. */
export function provideThumbnailAddress(build: ThumbnailAddress): void {
  slot.provide(build);
}

export async function thumbnailAddress(mxc: string | null | undefined, width: number, height: number): Promise<string | null> {
  const build = slot.get();
  if (!build || typeof mxc !== 'string' || !mxc.startsWith('mxc://')) return null;
  try {
    return await build(mxc, width, height);
  } catch {
    return null;
  }
}
