// Authenticated media: every picture, video, sound and file the interface
// shows comes from the homeserver's media repository with the user's access
// token, and becomes an object URL held in the window's one bounded cache.
// Concurrent requests for one item share one request; rate-limited
// thumbnails are retried; encrypted attachments are decrypted here. Servers
// from before authenticated media get the older unauthenticated endpoints:
// decided once per session from `/versions`, and from the first answer that
// shows the authenticated endpoints unknown. Every media address the
// interface builds, for a request here or for a picture's address in a view,
// comes from `mediaAddress`, which makes that one choice.

import { MediaCache, type CacheLimits } from './logic/media-cache';
import { downloadKey, downloadUrl, parseContentUri, thumbnailKey, thumbnailUrl, type ContentUri } from './logic/content-uri';
import { displayBlobType, thumbnailBlobType } from './logic/blob-type';
import { endpointUnknown, servesAuthenticatedMedia } from './logic/media-mode';
import { decryptAttachment, type EncryptedFile } from './decrypt-attachment';
import { getClient, getHttpFetch } from '@/session';

/** Cache bounds: 200 entries, and at most this many bytes behind them. */
export const DEFAULT_CACHE_LIMITS: CacheLimits = { maxEntries: 200, maxBytes: 256 * 1024 * 1024 };
/** Media larger than this (declared or actual) are not downloaded for display; saving still works. */
export const DEFAULT_DISPLAY_SIZE_CAP = 64 * 1024 * 1024;

let displaySizeCap = DEFAULT_DISPLAY_SIZE_CAP;
const cache = new MediaCache(DEFAULT_CACHE_LIMITS, (url) => URL.revokeObjectURL(url));
const inFlight = new Map<string, Promise<string | null>>();
// Keys whose media turned out larger than the display cap.
const tooLarge = new Set<string>();
// Raised by every revocation of the whole cache (sign-out): a request that
// started before it revokes its result instead of caching it.
let generation = 0;
const listeners = new Set<() => void>();

/** Sets the cache bounds and the display size cap (tests and the benchmark use smaller ones). */
export function setMediaLimits(limits: Partial<CacheLimits> & { displaySizeCap?: number }): void {
  cache.setLimits({ maxEntries: limits.maxEntries ?? DEFAULT_CACHE_LIMITS.maxEntries, maxBytes: limits.maxBytes ?? DEFAULT_CACHE_LIMITS.maxBytes });
  displaySizeCap = limits.displaySizeCap ?? DEFAULT_DISPLAY_SIZE_CAP;
}

/** What the cache holds now: entries and bytes. */
export function mediaCacheUsage(): { entries: number; bytes: number } {
  return { entries: cache.size, bytes: cache.bytes };
}

/** Whether a declared attachment size is above the display cap (a number only; anything else is no size). */
export function exceedsDisplayCap(size: unknown): boolean {
  return typeof size === 'number' && Number.isFinite(size) && size > displaySizeCap;
}

function sessionOf(): { homeserver: string; token: string | null } | null {
  const client = getClient();
  if (!client) return null;
  return { homeserver: client.getHomeserverUrl(), token: client.getAccessToken() };
}

// Per session (address and token): whether only the older endpoints are
// served, as a promise and, once it has settled, as a value.
let mediaMode: { session: string; legacyOnly: Promise<boolean>; known: boolean | null } | null = null;

const sessionKey = (session: { homeserver: string; token: string | null }) => `${session.homeserver}\n${session.token ?? ''}`;

/**
 * The server's `/versions` answer: the one the client library holds (it asks
 * before its first sync and keeps the answer), else asked here.
 */
async function versionsAnswer(homeserver: string): Promise<unknown> {
  const client = getClient() as { getVersions?: () => Promise<unknown> } | null;
  if (typeof client?.getVersions === 'function') return client.getVersions();
  const res = await getHttpFetch()(`${homeserver.replace(/\/+$/, '')}/_matrix/client/versions`);
  if (!res.ok) throw new Error(`versions answered ${res.status}`);
  return res.json();
}

async function readVersions(homeserver: string): Promise<boolean> {
  try {
    return !servesAuthenticatedMedia(await versionsAnswer(homeserver));
  } catch {
    // Unknown: the authenticated endpoints are tried, and their answer decides.
    return false;
  }
}

/** Whether the session's homeserver serves the older endpoints only; asked once per session. */
function legacyOnly(session: { homeserver: string; token: string | null }): Promise<boolean> {
  const key = sessionKey(session);
  if (mediaMode?.session !== key) {
    const mode: NonNullable<typeof mediaMode> = { session: key, legacyOnly: readVersions(session.homeserver), known: null };
    void mode.legacyOnly.then((legacy) => {
      mode.known = legacy;
    });
    mediaMode = mode;
  }
  return mediaMode.legacyOnly;
}

/** The session's choice once it is known: true for the older endpoints only, null while `/versions` is still out. */
function knownLegacyOnly(session: { homeserver: string; token: string | null }): boolean | null {
  void legacyOnly(session);
  return mediaMode!.known;
}

/**
 * Settles once the session's choice of endpoints is known; null when it is
 * known already (or there is no session), so there is nothing to wait for.
 */
export function mediaModeReady(): Promise<void> | null {
  const session = sessionOf();
  if (!session || knownLegacyOnly(session) !== null) return null;
  return legacyOnly(session).then(() => {});
}

/**
 * After a failed authenticated request: true (and remembered for the session)
 * when the answer shows the endpoint unknown, so the older one is to be used.
 */
async function turnsLegacy(session: { homeserver: string; token: string | null }, res: Response): Promise<boolean> {
  let errcode: unknown;
  try {
    errcode = ((await res.clone().json()) as { errcode?: unknown } | null)?.errcode;
  } catch {
    errcode = undefined;
  }
  if (!endpointUnknown(res.status, errcode)) return false;
  mediaMode = { session: sessionKey(session), legacyOnly: Promise.resolve(true), known: true };
  return true;
}

function authHeaders(token: string | null): HeadersInit {
  return token ? { Authorization: `Bearer ${token}` } : {};
}

/** A thumbnail of the given size, or (null) the whole media. */
export type MediaSize = { width: number; height: number } | null;

/**
 * The one builder of media addresses: the thumbnail (of `size`) or download
 * address of a well-formed content URI on the session's server, at the
 * authenticated endpoint only when the server offers it (its `/versions`)
 * and else at the older one, as every request of this loader is made. Null
 * for anything but a well-formed content URI, and while the server's answer
 * is not known yet (the question is asked then, and a view's picture comes
 * through the loader meanwhile).
 */
export function mediaAddress(mxc: string | null | undefined, size: MediaSize, homeserverUrl?: string): string | null {
  const uri = parseContentUri(mxc);
  if (!uri) return null;
  const session = sessionOf();
  if (!session) return null;
  const legacy = knownLegacyOnly(session);
  if (legacy === null) return null;
  return addressOf(homeserverUrl ?? session.homeserver, uri, size, legacy);
}

function addressOf(homeserver: string, uri: ContentUri, size: MediaSize, legacy: boolean): string {
  return size ? thumbnailUrl(homeserver, uri, size.width, size.height, legacy) : downloadUrl(homeserver, uri, legacy);
}

/** The thumbnail's HTTP address (`mediaAddress`), or null. */
export function mxcToThumbnailUrl(mxc: string | null | undefined, homeserverUrl: string, width = 96, height = 96): string | null {
  return mediaAddress(mxc, { width, height }, homeserverUrl);
}

function share(key: string, start: () => Promise<string | null>): Promise<string | null> {
  const pending = inFlight.get(key);
  if (pending) return pending;
  const promise = start().finally(() => {
    if (inFlight.get(key) === promise) inFlight.delete(key);
  });
  inFlight.set(key, promise);
  return promise;
}

// Caches the blob's object URL, unless the cache was emptied since `started`.
function keep(key: string, blob: Blob, started: number): string | null {
  const url = URL.createObjectURL(blob);
  if (started !== generation) {
    URL.revokeObjectURL(url);
    return null;
  }
  if (!cache.insert(key, url, blob.size, blob)) return null;
  notify();
  return url;
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function fetchImageAsBlob(mxc: string, width: number, height: number, retriesLeft = 3): Promise<string | null> {
  const key = thumbnailKey(mxc, width, height);
  const hit = cache.use(key);
  if (hit) return Promise.resolve(hit);
  const started = generation;
  return share(key, () => thumbnailRequest(mxc, width, height, retriesLeft, key, started));
}

async function thumbnailRequest(
  mxc: string,
  width: number,
  height: number,
  retriesLeft: number,
  key: string,
  started: number,
): Promise<string | null> {
  const uri = parseContentUri(mxc);
  try {
    for (let left = retriesLeft; ; left--) {
      const session = sessionOf();
      if (!session || !uri) return null;
      const fetchFn = getHttpFetch();
      const legacy = await legacyOnly(session);
      const size = { width, height };
      let res = legacy
        ? await fetchFn(addressOf(session.homeserver, uri, size, true))
        : await fetchFn(addressOf(session.homeserver, uri, size, false), { headers: authHeaders(session.token) });
      const delay = () => (4 - left) * 1000 + Math.random() * 500;
      if (res.status === 429 && left > 0) {
        const ms = delay();
        console.warn(`[fetchImageAsBlob] Rate limited (429), retrying in ${Math.round(ms)}ms...`);
        await sleep(ms);
        continue;
      }
      if (!res.ok && !legacy && (await turnsLegacy(session, res))) {
        res = await fetchFn(addressOf(session.homeserver, uri, size, true));
        if (res.status === 429 && left > 0) {
          await sleep(delay());
          continue;
        }
      }
      if (!res.ok) {
        console.warn('[fetchImageAsBlob] Thumbnail failed:', res.status, 'for', mxc);
        return null;
      }
      const body = await res.blob();
      return keep(key, new Blob([body], { type: thumbnailBlobType(body.type || (res.headers.get('content-type') ?? '')) }), started);
    }
  } catch (err) {
    console.error('[fetchImageAsBlob] Failed to fetch', mxc, err);
    return null;
  }
}

class TooLarge extends Error {}

// Reads the body, refusing one above `cap`. As a blob, the bytes stay in the
// browser's blob storage instead of passing through the page's heap.
async function readBody(res: Response, cap: number, asBlob: true): Promise<Blob>;
async function readBody(res: Response, cap: number, asBlob: false): Promise<ArrayBuffer>;
async function readBody(res: Response, cap: number, asBlob: boolean): Promise<ArrayBuffer | Blob> {
  const declared = Number(res.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > cap) {
    // The body is dropped either way; a failed cancel changes nothing.
    void res.body?.cancel().catch(() => {});
    throw new TooLarge(`media of ${declared} bytes is above the display limit`);
  }
  const body = asBlob ? await res.blob() : await res.arrayBuffer();
  const size = body instanceof Blob ? body.size : body.byteLength;
  if (size > cap) throw new TooLarge(`media of ${size} bytes is above the display limit`);
  return body;
}

async function download(mxc: string, cap: number, asBlob: true): Promise<Blob | null>;
async function download(mxc: string, cap: number, asBlob: false): Promise<ArrayBuffer | null>;
async function download(mxc: string, cap: number, asBlob: boolean): Promise<ArrayBuffer | Blob | null> {
  const session = sessionOf();
  if (!session) {
    console.warn('[downloadRawMedia] No Matrix client');
    return null;
  }
  const uri = parseContentUri(mxc);
  if (!uri) return null;
  const read = (res: Response) => (asBlob ? readBody(res, cap, true) : readBody(res, cap, false));
  try {
    const fetchFn = getHttpFetch();
    const legacy = await legacyOnly(session);
    let res = legacy
      ? await fetchFn(addressOf(session.homeserver, uri, null, true))
      : await fetchFn(addressOf(session.homeserver, uri, null, false), { headers: authHeaders(session.token) });
    if (!res.ok && !legacy && (await turnsLegacy(session, res))) res = await fetchFn(addressOf(session.homeserver, uri, null, true));
    if (res.ok) return await read(res);
    console.warn('[downloadRawMedia] Download failed:', res.status, 'for', mxc);
    return null;
  } catch (err) {
    if (err instanceof TooLarge) throw err;
    console.error('[downloadRawMedia] Fetch error for', mxc, err);
    return null;
  }
}

/** The whole media as bytes, or null. */
export function downloadRawMedia(mxc: string): Promise<ArrayBuffer | null> {
  return download(mxc, Number.POSITIVE_INFINITY, false);
}

function mediaKey(mxc: string, file: EncryptedFile | null, mimetype: string | null): string {
  return downloadKey(mxc, file, displayBlobType(mimetype));
}

/** An object URL of the whole (decrypted) media, cached; null when it cannot be had or is above the display cap. */
export function fetchMediaAsBlob(mxc: string, file: EncryptedFile | null, mimetype: string | null): Promise<string | null> {
  const key = mediaKey(mxc, file, mimetype);
  const hit = cache.use(key);
  if (hit) return Promise.resolve(hit);
  const started = generation;
  return share(key, async () => {
    try {
      // Plain media never pass through the page's heap; encrypted ones must, to be decrypted.
      const body = file ? await download(mxc, displaySizeCap, false) : await download(mxc, displaySizeCap, true);
      if (!body) {
        console.warn('[fetchMediaAsBlob] Download returned null for', mxc);
        return null;
      }
      const size = body instanceof Blob ? body.size : body.byteLength;
      console.log('[fetchMediaAsBlob] Downloaded', size, 'bytes for', mxc, file ? '(encrypted)' : '(plain)');
      let plain: ArrayBuffer | Blob = body;
      if (file && !(body instanceof Blob)) {
        plain = await decryptAttachment(body, file);
        console.log('[fetchMediaAsBlob] Decrypted to', plain.byteLength, 'bytes');
      }
      return keep(key, new Blob([plain], { type: displayBlobType(mimetype) }), started);
    } catch (err) {
      if (err instanceof TooLarge) {
        tooLarge.add(key);
        notify();
      }
      console.error('[fetchMediaAsBlob] Failed for', mxc, err);
      return null;
    }
  });
}

/** The whole (decrypted) media as a blob for saving; never cached, no size cap. */
export async function fetchMediaBlob(mxc: string, file: EncryptedFile | null, mimetype: string | null): Promise<Blob | null> {
  try {
    const bytes = await downloadRawMedia(mxc);
    if (!bytes) return null;
    const plain = file ? await decryptAttachment(bytes, file) : bytes;
    return new Blob([plain], { type: displayBlobType(mimetype) });
  } catch (err) {
    console.warn('[fetchMediaBlob] Failed to fetch', mxc, err);
    return null;
  }
}

/**
 * Fetches the thumbnails not yet cached, `batchSize` at a time, each batch
 * waited for. Null when every one is cached already: nothing to wait for.
 */
export function prefetchThumbnails(mxcUrls: readonly string[], width = 96, height = 96, batchSize = 10): Promise<void> | null {
  const wanted = [...new Set(mxcUrls)].filter((u) => typeof u === 'string' && u.startsWith('mxc://') && !cache.peek(thumbnailKey(u, width, height)));
  if (wanted.length === 0) return null;
  return (async () => {
    for (let i = 0; i < wanted.length; i += batchSize) {
      await Promise.allSettled(wanted.slice(i, i + batchSize).map((u) => fetchImageAsBlob(u, width, height)));
    }
  })();
}

/** The bytes behind a cached object URL, or null. */
export function cachedBlob(url: string): Blob | null {
  return cache.blobOf(url);
}

export function isCachedBlobUrl(url: string): boolean {
  return cache.holdsUrl(url);
}

/** Revokes every cached object URL; requests still under way revoke theirs when they end. */
export function revokeAllBlobUrls(): void {
  generation++;
  mediaMode = null;
  cache.clear();
  inFlight.clear();
  tooLarge.clear();
  notify();
}

// ---- for the view accessors ----

function notify(): void {
  for (const fn of listeners) fn();
}

/** Called whenever the cache gains or loses entries. */
export function subscribeMediaCache(fn: () => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

export const peekCached = (key: string) => cache.peek(key);
export const touchCached = (key: string) => cache.use(key);
export const isTooLarge = (key: string) => tooLarge.has(key);
export { mediaKey };
