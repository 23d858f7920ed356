// Matrix content URIs ("mxc://server/mediaId") and the media repository's
// addresses built from them. A URI is used only when both of its parts fit
// the Matrix grammar: anything else (extra path pieces, "..", query text)
// could otherwise steer an authenticated request somewhere else.

export interface ContentUri {
  serverName: string;
  mediaId: string;
}

// A DNS name or IPv4 address, or an IPv6 literal in brackets, with an optional port.
const SERVER_NAME = /^(?:[A-Za-z0-9.-]{1,255}|\[[0-9A-Fa-f:.]{2,45}\])(?::[0-9]{1,5})?$/;
const MEDIA_ID = /^[A-Za-z0-9_-]+$/;

/** The parts of a well-formed content URI, else null. */
export function parseContentUri(uri: string | null | undefined): ContentUri | null {
  if (typeof uri !== 'string' || !uri.startsWith('mxc://')) return null;
  const pieces = uri.slice('mxc://'.length).split('/');
  if (pieces.length !== 2) return null;
  const [serverName, mediaId] = pieces;
  if (!SERVER_NAME.test(serverName) || !MEDIA_ID.test(mediaId)) return null;
  return { serverName, mediaId };
}

function base(homeserverUrl: string): string {
  return homeserverUrl.endsWith('/') ? homeserverUrl.slice(0, -1) : homeserverUrl;
}

export function thumbnailUrl(homeserverUrl: string, uri: ContentUri, width: number, height: number, legacy = false): string {
  const path = legacy ? '/_matrix/media/v3/thumbnail/' : '/_matrix/client/v1/media/thumbnail/';
  return `${base(homeserverUrl)}${path}${uri.serverName}/${uri.mediaId}?width=${width}&height=${height}&method=crop`;
}

export function downloadUrl(homeserverUrl: string, uri: ContentUri, legacy = false): string {
  const path = legacy ? '/_matrix/media/v3/download/' : '/_matrix/client/v1/media/download/';
  return `${base(homeserverUrl)}${path}${uri.serverName}/${uri.mediaId}`;
}

export function thumbnailKey(uri: string, width: number, height: number): string {
  return `${uri}:${width}x${height}`;
}

/**
 * The cache key of a whole download. It names the encryption record's key,
 * counter and hash, so a message that names someone else's ciphertext (or
 * gives a wrong key) never shares an entry with the real attachment, and
 * the media type the object URL was made with.
 */
export function downloadKey(uri: string, file: EncryptionRecordLike | null, type: string): string {
  if (!file) return `dl:${uri}|${type}`;
  const hashes = file.hashes && typeof file.hashes === 'object' ? (file.hashes as Record<string, unknown>) : null;
  const k = file.key && typeof file.key === 'object' ? (file.key as Record<string, unknown>).k : undefined;
  return `dl:${uri}|${type}|${JSON.stringify([k ?? null, file.iv ?? null, hashes?.sha256 ?? null])}`;
}

export type EncryptionRecordLike = Record<string, unknown>;
