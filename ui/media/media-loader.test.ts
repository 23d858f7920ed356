// The loader against the test homeserver's media repository: a stand-in
// session client (address and token of a seeded user) and Node's fetch.
import { afterEach, beforeAll, describe, expect, test, vi } from 'vitest';
import { useHomeserver as homeserverForThisFile } from '../../testing/homeserver/vitest';
import { encodeImage } from '../../testing/homeserver/thumbnail';
import { encryptAttachment } from '../../testing/fixtures/decrypt-cases';

const session = vi.hoisted(() => ({
  client: null as null | { getHomeserverUrl(): string; getAccessToken(): string | null; mxcUrlToHttp(): string | null },
}));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
  getHttpFetch: () => globalThis.fetch,
}));
vi.mock('@/shell/host/host-bridge', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/shell/host/host-bridge')>()),
  isHost: () => false,
  callHost: () => Promise.reject(new Error('no host')),
}));

const L = await import('./media-loader');

const hs = homeserverForThisFile();
let alice: { userId: string; accessToken: string };
const png = encodeImage('image/png', { width: 4, height: 4, data: Buffer.alloc(64, 200) });

beforeAll(() => {
  alice = hs().seed.user({ username: 'alice' });
  session.client = { getHomeserverUrl: () => hs().url + '/', getAccessToken: () => alice.accessToken, mxcUrlToHttp: () => null };
});
afterEach(() => {
  L.revokeAllBlobUrls();
  L.setMediaLimits({});
  hs().clearFaults();
  vi.restoreAllMocks();
});

const media = (data: Buffer | Uint8Array, contentType = 'image/png') =>
  hs().seed.media({ data: Buffer.from(data), contentType, uploader: alice.userId });
const after = () => hs().requests.at(-1)?.seq ?? 0;
const since = (seq: number) => hs().requests.filter((r) => r.seq > seq && r.path.includes('/media/'));
const quiet = () => {
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'log').mockImplementation(() => {});
};
const bytesOf = async (url: string) => new Uint8Array(await (await fetch(url)).arrayBuffer());

describe('requests', () => {
  test('thumbnails and downloads are authenticated; two callers share one request; a hit sends none', async () => {
    quiet();
    const uri = media(png);
    const seq = after();
    const [a, b] = await Promise.all([L.fetchImageAsBlob(uri, 32, 32), L.fetchImageAsBlob(uri, 32, 32)]);
    expect(a).toMatch(/^blob:/);
    expect(b).toBe(a);
    expect(await L.fetchImageAsBlob(uri, 32, 32)).toBe(a);
    const download = await L.fetchMediaAsBlob(uri, null, 'image/png');
    const sent = since(seq);
    expect(sent.map((r) => r.path)).toEqual([
      `/_matrix/client/v1/media/thumbnail/${uri.slice(6)}`,
      `/_matrix/client/v1/media/download/${uri.slice(6)}`,
    ]);
    expect(sent.every((r) => r.headers.authorization === `Bearer ${alice.accessToken}`)).toBe(true);
    expect(sent[0].query).toEqual({ width: '32', height: '32', method: 'crop' });
    expect(await bytesOf(download!)).toEqual(new Uint8Array(png));
  });

  test('the avatar prefetch fetches only what is not cached, and gives nothing to wait for once all is', async () => {
    quiet();
    const [a, b] = [media(png), media(png)];
    await L.fetchImageAsBlob(a, 96, 96);
    const seq = after();
    await L.prefetchThumbnails([a, b, b, 'https://elsewhere.test/x.png']);
    expect(since(seq).map((r) => r.path)).toEqual([`/_matrix/client/v1/media/thumbnail/${b.slice(6)}`]);
    expect(L.prefetchThumbnails([a, b])).toBeNull();
    expect(since(seq)).toHaveLength(1);
  });

  test('a failing authenticated endpoint falls back to the legacy one, without the token', async () => {
    quiet();
    const uri = media(png);
    hs().fault({ path: '/_matrix/client/v1/media/**', status: 404 });
    const seq = after();
    expect(await L.fetchMediaAsBlob(uri, null, 'image/png')).toMatch(/^blob:/);
    expect(await L.fetchImageAsBlob(uri, 96, 96)).toMatch(/^blob:/);
    const legacy = since(seq).filter((r) => r.path.startsWith('/_matrix/media/v3/'));
    expect(legacy.map((r) => r.path.split('/')[4])).toEqual(['download', 'thumbnail']);
    expect(legacy.every((r) => r.headers.authorization === undefined)).toBe(true);
  });

  test('a server without authenticated media: /versions is asked once, and no picture or download tries the v1 endpoints', async () => {
    const noise = vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const [a, b] = [media(png), media(Buffer.from('plain text'), 'text/plain')];
    const seq = after();
    hs().configure({ authenticated_media: false });
    try {
      const got = await Promise.all([L.fetchImageAsBlob(a, 32, 32), L.fetchImageAsBlob(a, 64, 64), L.fetchMediaAsBlob(b, null, 'text/plain')]);
      expect(got.every((u) => u?.startsWith('blob:'))).toBe(true);
      expect(await L.fetchImageAsBlob(b, 96, 96)).toBeNull();
    } finally {
      hs().configure({ authenticated_media: true });
    }
    const sent = hs().requests.filter((r) => r.seq > seq);
    expect(sent.filter((r) => r.path === '/_matrix/client/versions')).toHaveLength(1);
    expect(sent.filter((r) => r.path.startsWith('/_matrix/client/v1/media/'))).toEqual([]);
    expect(sent.filter((r) => r.path.startsWith('/_matrix/media/v3/')).map((r) => r.path.split('/')[4])).toEqual([
      'thumbnail',
      'thumbnail',
      'download',
      'thumbnail',
    ]);
    expect(noise.mock.calls.some((c) => String(c[0]).includes('Auth'))).toBe(false);
  });

  test("every address the interface builds follows the server's versions, as its requests do", async () => {
    const uri = media(png);
    const id = uri.slice('mxc://'.length);
    const base = hs().url;
    const addresses = () => [L.mxcToThumbnailUrl(uri, base, 32, 32), L.mediaAddress(uri, null)];
    for (const [authenticated, thumbnail, download] of [
      [false, `${base}/_matrix/media/v3/thumbnail/${id}?width=32&height=32&method=crop`, `${base}/_matrix/media/v3/download/${id}`],
      [true, `${base}/_matrix/client/v1/media/thumbnail/${id}?width=32&height=32&method=crop`, `${base}/_matrix/client/v1/media/download/${id}`],
    ] as const) {
      L.revokeAllBlobUrls();
      hs().configure({ authenticated_media: authenticated });
      try {
        // None until the server has said which endpoints it offers.
        expect(addresses()).toEqual([null, null]);
        await L.mediaModeReady();
        expect(L.mediaModeReady()).toBeNull();
        expect(addresses()).toEqual([thumbnail, download]);
      } finally {
        hs().configure({ authenticated_media: true });
      }
    }
    expect(L.mediaAddress('mxc://hs/../x', null)).toBeNull();
  });

  test('an authenticated endpoint that turns out unknown is tried once per session; a missing item changes nothing', async () => {
    quiet();
    const [a, b, c] = [media(png), media(png), media(png)];
    hs().fault({ path: '/_matrix/client/v1/media/**', status: 404, body: { errcode: 'M_UNRECOGNIZED', error: 'Unrecognized request' } });
    let seq = after();
    expect(await L.fetchImageAsBlob(a, 32, 32)).toMatch(/^blob:/);
    expect(await L.fetchImageAsBlob(b, 32, 32)).toMatch(/^blob:/);
    expect(await L.fetchMediaAsBlob(c, null, 'image/png')).toMatch(/^blob:/);
    expect(since(seq).filter((r) => r.path.startsWith('/_matrix/client/v1/media/'))).toHaveLength(1);
    hs().clearFaults();

    // Signed out and in again: decided afresh; an unknown media item is no reason to change.
    L.revokeAllBlobUrls();
    seq = after();
    expect(await L.fetchImageAsBlob('mxc://localhost/nothing', 32, 32)).toBeNull();
    expect(await L.fetchImageAsBlob(a, 48, 48)).toMatch(/^blob:/);
    expect(since(seq).filter((r) => r.path.startsWith('/_matrix/client/v1/media/thumbnail/localhost/'))).toHaveLength(2);
  });

  test('a rate-limited thumbnail is retried after 1 to 1.5 s', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const uri = media(png);
    hs().rateLimit({ path: '/_matrix/client/v1/media/thumbnail/**', times: 1 });
    const started = Date.now();
    expect(await L.fetchImageAsBlob(uri, 32, 32)).toMatch(/^blob:/);
    expect(Date.now() - started).toBeGreaterThanOrEqual(1000);
    expect(warn.mock.calls[0][0]).toMatch(/^\[fetchImageAsBlob\] Rate limited \(429\), retrying in 1\d{3}ms\.\.\.$/);
  });

  test.each([
    ['a path piece too many', (u: string) => `${u}/x`],
    ['a dot-dot media id', (u: string) => `${u.slice(0, u.lastIndexOf('/'))}/..`],
    ['a query in the media id', (u: string) => `${u}?a=b`],
    ['a server name with a slash-less path', () => 'mxc://localhost'],
    ['a web address', () => 'https://example.org/a.png'],
  ])('a content URI with %s sends nothing and gives null', async (_name, make) => {
    quiet();
    const bad = make(media(png));
    const seq = after();
    expect(L.mxcToThumbnailUrl(bad, hs().url)).toBeNull();
    expect(await L.fetchImageAsBlob(bad, 32, 32)).toBeNull();
    expect(await L.fetchMediaAsBlob(bad, null, null)).toBeNull();
    expect(since(seq)).toEqual([]);
  });
});

describe('what is kept', () => {
  test.each([
    ['image/svg+xml', 'application/octet-stream'],
    ['text/html', 'application/octet-stream'],
    ['image/png', 'image/png'],
    ['video/mp4', 'video/mp4'],
    [null, 'application/octet-stream'],
  ])('an attachment declared %s becomes a blob of type %s', async (declared, type) => {
    quiet();
    const uri = media(Buffer.from('<svg onload="alert(1)"/>'), 'image/svg+xml');
    const url = await L.fetchMediaAsBlob(uri, null, declared);
    expect((await fetch(url!)).headers.get('content-type')).toBe(type);
  });

  test("a plain message naming someone's ciphertext, or a wrong key, does not poison the attachment", async () => {
    quiet();
    const words = new TextEncoder().encode('secret picture');
    const enc = await encryptAttachment(words);
    const other = await encryptAttachment(new Uint8Array(1));
    const uri = media(enc.data, 'application/octet-stream');
    const file = { ...enc.file, url: uri };
    const raw = await L.fetchMediaAsBlob(uri, null, 'image/png');
    expect(await bytesOf(raw!)).toEqual(enc.data);
    expect(await L.fetchMediaAsBlob(uri, { ...file, key: other.file.key, hashes: undefined }, 'image/png')).toMatch(/^blob:/);
    expect(await bytesOf((await L.fetchMediaAsBlob(uri, file, 'image/png'))!)).toEqual(words);
  });

  test('the byte budget evicts and revokes the oldest; media above the display cap are not kept but still save', async () => {
    quiet();
    const revoked = vi.spyOn(URL, 'revokeObjectURL');
    L.setMediaLimits({ maxBytes: 2500, displaySizeCap: 1500 });
    const uris = [1, 2, 3].map((n) => media(Buffer.alloc(1000, n), 'image/png'));
    const [first, second, third] = await Promise.all(uris.map((u) => L.fetchMediaAsBlob(u, null, 'image/png')));
    expect(L.mediaCacheUsage()).toEqual({ entries: 2, bytes: 2000 });
    expect(revoked).toHaveBeenCalledWith(first);
    expect([L.isCachedBlobUrl(second!), L.isCachedBlobUrl(third!)]).toEqual([true, true]);

    const big = media(Buffer.alloc(2000, 9), 'image/png');
    expect(await L.fetchMediaAsBlob(big, null, 'image/png')).toBeNull();
    expect(L.exceedsDisplayCap(2000)).toBe(true);
    expect(L.exceedsDisplayCap('2000')).toBe(false);
    expect((await L.fetchMediaBlob(big, null, 'image/png'))!.size).toBe(2000);
  });

  test('sign-out revokes what is cached, and what was under way is revoked when it ends', async () => {
    quiet();
    const revoked = vi.spyOn(URL, 'revokeObjectURL');
    const kept = await L.fetchMediaAsBlob(media(png), null, 'image/png');
    const slow = media(png);
    hs().fault({ path: `/_matrix/client/v1/media/download/${slow.slice(6)}`, delayMs: 300 });
    const pending = L.fetchMediaAsBlob(slow, null, 'image/png');
    L.revokeAllBlobUrls();
    expect(L.isCachedBlobUrl(kept!)).toBe(false);
    expect(revoked).toHaveBeenCalledWith(kept);
    expect(await pending).toBeNull();
    expect(L.mediaCacheUsage()).toEqual({ entries: 0, bytes: 0 });
    expect(revoked).toHaveBeenCalledTimes(2);
  });
});
