// Plugs the media loader into the page: authenticated thumbnails into the
// shell's thumbnail slot, its addresses, avatar prefetch and choice of
// endpoints into the sync pass and the session's own picture, and the
// release of every object URL into sign-out.
// Imported by the main module before start-up runs.
import { provideThumbnailAddress, registerSignOutCall } from '@/session';
import { provideThumbnailHook } from '@/shell/slots/thumbnail';
import { provideMediaLink } from '@/sync';
import { mediaAddress, mediaModeReady, mxcToThumbnailUrl, prefetchThumbnails, revokeAllBlobUrls } from './media-loader';
import { useMxcThumbnail } from './media-hooks';

provideThumbnailHook((mxcUrl, width, height) => {
  const { src, loading } = useMxcThumbnail(mxcUrl, width, height);
  return { url: src, loading };
});
registerSignOutCall('revokeAllBlobUrls', revokeAllBlobUrls);
provideThumbnailAddress(async (mxc, width, height) => {
  await mediaModeReady();
  return mediaAddress(mxc, { width, height });
});
provideMediaLink({ mxcToThumbnailUrl, prefetchThumbnails: (uris) => prefetchThumbnails(uris), mediaModeReady });
