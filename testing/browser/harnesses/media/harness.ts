// The real page with the conversation harness, plus the media loader's
// bounds and usage, and the decryption table run by the page's own engine.
import { fetchMediaAsBlob, mediaCacheUsage, revokeAllBlobUrls, setMediaLimits } from '@/media/media-loader';
import { runDecryptCases } from '../../../fixtures/decrypt-cases';
import { getClient } from '@/session/matrix-client';
import '../conversation/harness';

const media = {
  mediaCacheUsage,
  setMediaLimits,
  runDecryptCases,
  fetchMediaAsBlob,
  revokeAllBlobUrls,
  accessToken: () => getClient()?.getAccessToken() ?? null,
};

export type MediaHarness = typeof media;
(window as unknown as { __media: MediaHarness }).__media = media;
