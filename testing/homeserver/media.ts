// Media repository: upload (with a size limit), authenticated download and thumbnails under
// `/_matrix/client/v1/media/`, and the legacy `/_matrix/media/v3/` endpoints.

import { MatrixError, forbidden, notFound, unrecognized } from './errors';
import type { Homeserver } from './homeserver';
import { Reply, type RequestContext } from './context';
import { randomAlpha } from './store';
import { DEFAULT_THUMBNAIL_SIZES, decodeImage, encodeImage, pickSize, thumbnail } from './thumbnail';

const M = '/_matrix/media';
const CV1 = '/_matrix/client/v1/media';
const INLINE_TYPES = new Set([
  'text/css',
  'text/plain',
  'text/csv',
  'application/json',
  'application/ld+json',
  'image/jpeg',
  'image/gif',
  'image/png',
  'image/apng',
  'image/webp',
  'image/avif',
  'video/mp4',
  'video/webm',
  'video/ogg',
  'video/quicktime',
  'audio/mp4',
  'audio/webm',
  'audio/aac',
  'audio/mpeg',
  'audio/ogg',
  'audio/wave',
  'audio/wav',
  'audio/x-wav',
  'audio/x-pn-wav',
  'audio/flac',
  'audio/x-flac',
]);
const PENDING_UPLOAD_MS = 24 * 3600 * 1000;

export function registerMediaRoutes(hs: Homeserver): void {
  const r = hs.router;
  const store = hs.store;
  /** Media ids reserved by `/create` and not yet uploaded: id → owner. */
  const pending = new Map<string, string>();

  const storeUpload = (ctx: RequestContext, uploader: string, mediaId: string) => {
    if (ctx.rawBody.length > hs.config.uploadSizeLimit) throw new MatrixError(413, 'M_TOO_LARGE', 'Upload request body is too large');
    const contentType = (ctx.req.headers['content-type'] ?? 'application/octet-stream').split(';')[0].trim().toLowerCase();
    const filename = ctx.query.get('filename') ?? undefined;
    store.media.set(mediaId, { contentType, filename, data: Buffer.from(ctx.rawBody), uploader, createdAt: Date.now() });
    return `mxc://${store.serverName}/${mediaId}`;
  };

  const upload = (ctx: RequestContext) => {
    const s = ctx.session();
    const id = randomAlpha(24);
    return { content_uri: storeUpload(ctx, s.user.userId, id) };
  };
  r.add('POST', `${M}/v3/upload`, upload);
  r.add('POST', `${M}/r0/upload`, upload);
  r.add('POST', `${CV1}/upload`, upload);

  r.add('POST', `${M}/v1/create`, (ctx) => {
    const s = ctx.session();
    const id = randomAlpha(24);
    pending.set(id, s.user.userId);
    return { content_uri: `mxc://${store.serverName}/${id}`, unused_expires_at: Date.now() + PENDING_UPLOAD_MS };
  });
  r.add('PUT', `${M}/v3/upload/{serverName}/{mediaId}`, (ctx) => {
    const s = ctx.session();
    const { serverName, mediaId } = ctx.params;
    if (serverName !== store.serverName) throw notFound('Unknown media');
    if (store.media.has(mediaId)) throw new MatrixError(409, 'M_CANNOT_OVERWRITE_MEDIA', 'Media ID already has content');
    const owner = pending.get(mediaId);
    if (owner === undefined) throw notFound('Unknown media');
    if (owner !== s.user.userId) throw forbidden('You may not upload to this media ID');
    storeUpload(ctx, s.user.userId, mediaId);
    pending.delete(mediaId);
    return {};
  });

  const config = (ctx: RequestContext) => {
    ctx.session();
    return { 'm.upload.size': hs.config.uploadSizeLimit };
  };
  r.add('GET', `${CV1}/config`, config);
  r.add('GET', `${M}/v3/config`, config);

  const find = (ctx: RequestContext, legacy: boolean) => {
    if (legacy && hs.config.legacyMedia === 'frozen') throw notFound('Not found');
    if (!legacy && !hs.config.authenticatedMedia) throw unrecognized();
    const { serverName, mediaId } = ctx.params;
    const m = serverName === store.serverName ? store.media.get(mediaId) : undefined;
    if (!m) throw notFound('Not found');
    return m;
  };
  const mediaHeaders = (contentType: string, filename: string | undefined) => {
    const disposition = INLINE_TYPES.has(contentType) ? 'inline' : 'attachment';
    return {
      'Content-Type': contentType,
      'Content-Disposition': filename ? `${disposition}; filename*=utf-8''${encodeURIComponent(filename)}` : disposition,
      'Content-Security-Policy':
        "sandbox; default-src 'none'; script-src 'none'; plugin-types application/pdf; style-src 'unsafe-inline'; media-src 'self'; object-src 'self';",
      'X-Content-Security-Policy': 'sandbox;',
      'Cross-Origin-Resource-Policy': 'cross-origin',
      'Cache-Control': 'public, max-age=86400, s-maxage=86400',
    };
  };

  const download = (legacy: boolean) => (ctx: RequestContext) => {
    if (!legacy) ctx.session({ headerOnly: true });
    const m = find(ctx, legacy);
    return new Reply(200, m.data, mediaHeaders(m.contentType, ctx.params.fileName ?? m.filename));
  };
  for (const [base, legacy] of [
    [`${CV1}/download`, false],
    [`${M}/v3/download`, true],
    [`${M}/r0/download`, true],
  ] as const) {
    r.add('GET', `${base}/{serverName}/{mediaId}`, download(legacy));
    r.add('GET', `${base}/{serverName}/{mediaId}/{fileName}`, download(legacy));
  }

  const thumb = (legacy: boolean) => (ctx: RequestContext) => {
    if (!legacy) ctx.session({ headerOnly: true });
    const width = ctx.requiredIntParam('width');
    const height = ctx.requiredIntParam('height');
    const method = ctx.query.get('method') ?? 'scale';
    if (method !== 'crop' && method !== 'scale') throw new MatrixError(400, 'M_UNKNOWN', 'Unknown method');
    if (width <= 0 || height <= 0) throw new MatrixError(400, 'M_INVALID_PARAM', 'width and height must be positive');
    const m = find(ctx, legacy);
    const img = decodeImage(m.contentType, m.data);
    if (!img) throw notFound('Not found');
    const out = thumbnail(img, pickSize(DEFAULT_THUMBNAIL_SIZES, width, height, method));
    const type = m.contentType === 'image/jpeg' || m.contentType === 'image/jpg' ? 'image/jpeg' : 'image/png';
    return new Reply(200, encodeImage(type, out), mediaHeaders(type, undefined));
  };
  r.add('GET', `${CV1}/thumbnail/{serverName}/{mediaId}`, thumb(false));
  r.add('GET', `${M}/v3/thumbnail/{serverName}/{mediaId}`, thumb(true));
  r.add('GET', `${M}/r0/thumbnail/{serverName}/{mediaId}`, thumb(true));
}
