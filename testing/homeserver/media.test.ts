import { beforeAll, expect, test } from 'vitest';
import { PNG } from 'pngjs';
import jpeg from 'jpeg-js';
import type { StartedHomeserver } from './index';
import type { SeededUser } from './seed';
import { useHomeserver } from './vitest';

const server = useHomeserver({ uploadSizeLimit: 100_000 });
let hs: StartedHomeserver;
let ann: SeededUser;

beforeAll(() => {
  hs = server();
  ann = hs.seed.user({ username: 'ann' });
});

/** A 300×200 PNG: left half red, right half blue. */
function picture(): Buffer {
  const png = new PNG({ width: 300, height: 200 });
  for (let y = 0; y < 200; y += 1) {
    for (let x = 0; x < 300; x += 1) {
      const i = (y * 300 + x) * 4;
      png.data[i] = x < 150 ? 255 : 0;
      png.data[i + 2] = x < 150 ? 0 : 255;
      png.data[i + 3] = 255;
    }
  }
  return PNG.sync.write(png);
}

const auth = () => ({ Authorization: `Bearer ${ann.accessToken}` });

async function upload(path: string, data: Buffer, type: string) {
  return fetch(`${hs.url}${path}?filename=pic.png`, { method: 'POST', headers: { ...auth(), 'Content-Type': type }, body: new Uint8Array(data) });
}

test('upload, authenticated download and a real thumbnail', async () => {
  const original = picture();
  const res = await upload('/_matrix/media/v3/upload', original, 'image/png');
  expect(res.status).toBe(200);
  const { content_uri } = (await res.json()) as { content_uri: string };
  expect(content_uri).toMatch(/^mxc:\/\/localhost\/\w+$/);
  const mxc = content_uri.slice('mxc://'.length);

  const noAuth = await fetch(`${hs.url}/_matrix/client/v1/media/download/${mxc}`);
  expect(noAuth.status).toBe(401);
  expect(((await noAuth.json()) as any).errcode).toBe('M_MISSING_TOKEN');
  const queryToken = await fetch(`${hs.url}/_matrix/client/v1/media/download/${mxc}?access_token=${ann.accessToken}`);
  expect(queryToken.status).toBe(401);

  const down = await fetch(`${hs.url}/_matrix/client/v1/media/download/${mxc}`, { headers: auth() });
  expect(down.status).toBe(200);
  expect(down.headers.get('content-type')).toBe('image/png');
  expect(down.headers.get('content-disposition')).toContain('inline');
  expect(down.headers.get('access-control-allow-origin')).toBe('*');
  expect(Buffer.from(await down.arrayBuffer()).equals(original)).toBe(true);

  const thumb = await fetch(`${hs.url}/_matrix/client/v1/media/thumbnail/${mxc}?width=96&height=96&method=crop`, { headers: auth() });
  expect(thumb.status).toBe(200);
  const small = PNG.sync.read(Buffer.from(await thumb.arrayBuffer()));
  expect([small.width, small.height]).toEqual([96, 96]);
  // The crop keeps the centre: red on the left, blue on the right.
  expect([small.data[0], small.data[2]]).toEqual([255, 0]);
  expect([small.data[95 * 4], small.data[95 * 4 + 2]]).toEqual([0, 255]);

  const scaled = await fetch(`${hs.url}/_matrix/media/v3/thumbnail/${mxc}?width=200&height=200&method=scale`);
  const fit = PNG.sync.read(Buffer.from(await scaled.arrayBuffer()));
  expect([fit.width, fit.height]).toEqual([300, 200]);

  const legacy = await fetch(`${hs.url}/_matrix/media/v3/download/${mxc}`);
  expect(legacy.status).toBe(200);
  hs.configure({ legacy_media: 'frozen' });
  expect((await fetch(`${hs.url}/_matrix/media/v3/download/${mxc}`)).status).toBe(404);
  hs.configure({ legacy_media: 'serve' });
});

test('without authenticated media: /versions stops at v1.10, the v1 media endpoints are unrecognised, the legacy ones serve', async () => {
  const res = await upload('/_matrix/media/v3/upload', Buffer.from('plain'), 'text/plain');
  const mxc = ((await res.json()) as any).content_uri.slice('mxc://'.length);
  hs.configure({ authenticated_media: false });
  try {
    const versions = (await (await fetch(`${hs.url}/_matrix/client/versions`)).json()) as any;
    expect(versions.versions).toContain('v1.10');
    expect(versions.versions).not.toContain('v1.11');
    expect(versions.unstable_features['org.matrix.msc3916.stable']).toBe(false);
    for (const path of [`download/${mxc}`, `thumbnail/${mxc}?width=32&height=32&method=crop`]) {
      const v1 = await fetch(`${hs.url}/_matrix/client/v1/media/${path}`, { headers: auth() });
      expect([v1.status, ((await v1.json()) as any).errcode]).toEqual([404, 'M_UNRECOGNIZED']);
    }
    expect((await fetch(`${hs.url}/_matrix/media/v3/download/${mxc}`)).status).toBe(200);
  } finally {
    hs.configure({ authenticated_media: true });
  }
  expect((await fetch(`${hs.url}/_matrix/client/v1/media/download/${mxc}`, { headers: auth() })).status).toBe(200);
});

test('JPEG thumbnails stay JPEG; the size limit answers 413; unknown media 404', async () => {
  const raw = Buffer.alloc(640 * 480 * 4, 128);
  const jpg = Buffer.from(jpeg.encode({ width: 640, height: 480, data: raw }, 90).data);
  const res = await upload('/_matrix/client/v1/media/upload', jpg, 'image/jpeg');
  const mxc = ((await res.json()) as any).content_uri.slice('mxc://'.length);
  const thumb = await fetch(`${hs.url}/_matrix/client/v1/media/thumbnail/${mxc}?width=320&height=240&method=scale`, { headers: auth() });
  expect(thumb.headers.get('content-type')).toBe('image/jpeg');
  const decoded = jpeg.decode(Buffer.from(await thumb.arrayBuffer()));
  expect([decoded.width, decoded.height]).toEqual([320, 240]);

  const config = await fetch(`${hs.url}/_matrix/client/v1/media/config`, { headers: auth() });
  expect(await config.json()).toEqual({ 'm.upload.size': 100_000 });
  const big = await upload('/_matrix/media/v3/upload', Buffer.alloc(100_001), 'application/octet-stream');
  expect(big.status).toBe(413);
  expect(((await big.json()) as any).errcode).toBe('M_TOO_LARGE');

  const missing = await fetch(`${hs.url}/_matrix/client/v1/media/download/localhost/nothing`, { headers: auth() });
  expect(missing.status).toBe(404);
});
