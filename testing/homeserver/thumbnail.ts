// Real thumbnails: decode PNG or JPEG, crop or fit, resample with a box filter, encode again.

import { PNG } from 'pngjs';
import jpeg from 'jpeg-js';

export interface Rgba {
  width: number;
  height: number;
  data: Buffer;
}

export interface ThumbnailSize {
  width: number;
  height: number;
  method: 'crop' | 'scale';
}

/** The sizes a default server generates; a request gets the nearest size at least as big. */
export const DEFAULT_THUMBNAIL_SIZES: ThumbnailSize[] = [
  { width: 32, height: 32, method: 'crop' },
  { width: 96, height: 96, method: 'crop' },
  { width: 320, height: 240, method: 'scale' },
  { width: 640, height: 480, method: 'scale' },
  { width: 800, height: 600, method: 'scale' },
];

const MAX_PIXELS = 40_000_000;

export function decodeImage(contentType: string, data: Buffer): Rgba | undefined {
  try {
    if (contentType === 'image/png') {
      const png = PNG.sync.read(data);
      return { width: png.width, height: png.height, data: png.data };
    }
    if (contentType === 'image/jpeg' || contentType === 'image/jpg') {
      const img = jpeg.decode(data, { useTArray: false, formatAsRGBA: true, maxResolutionInMP: MAX_PIXELS / 1e6 });
      return { width: img.width, height: img.height, data: Buffer.from(img.data) };
    }
  } catch {
    return undefined;
  }
  return undefined;
}

export function encodeImage(contentType: string, img: Rgba): Buffer {
  if (contentType === 'image/jpeg' || contentType === 'image/jpg') {
    return Buffer.from(jpeg.encode({ width: img.width, height: img.height, data: img.data }, 80).data);
  }
  const png = new PNG({ width: img.width, height: img.height });
  img.data.copy(png.data);
  return PNG.sync.write(png);
}

/** Picks the generated size that answers a request, as a server with fixed sizes does. */
export function pickSize(sizes: ThumbnailSize[], width: number, height: number, method: string): ThumbnailSize {
  const same = sizes.filter((s) => s.method === method);
  const pool = same.length > 0 ? same : sizes;
  const fitting = pool.filter((s) => s.width >= width && s.height >= height).sort((a, b) => a.width * a.height - b.width * b.height);
  if (fitting.length > 0) return fitting[0];
  return [...pool].sort((a, b) => b.width * b.height - a.width * a.height)[0];
}

/** Crops to the target's aspect ratio (centred) or fits within it; never upscales. */
export function thumbnail(src: Rgba, size: ThumbnailSize): Rgba {
  if (size.method === 'crop') {
    const targetRatio = size.width / size.height;
    let cw = src.width;
    let ch = Math.round(cw / targetRatio);
    if (ch > src.height) {
      ch = src.height;
      cw = Math.round(ch * targetRatio);
    }
    const cx = Math.floor((src.width - cw) / 2);
    const cy = Math.floor((src.height - ch) / 2);
    const scale = Math.min(1, size.width / cw);
    return resample(src, cx, cy, cw, ch, Math.max(1, Math.round(cw * scale)), Math.max(1, Math.round(ch * scale)));
  }
  const scale = Math.min(1, size.width / src.width, size.height / src.height);
  return resample(src, 0, 0, src.width, src.height, Math.max(1, Math.round(src.width * scale)), Math.max(1, Math.round(src.height * scale)));
}

/** Box-filter resampling of the region (sx, sy, sw, sh) to dw × dh. */
function resample(src: Rgba, sx: number, sy: number, sw: number, sh: number, dw: number, dh: number): Rgba {
  const out = Buffer.alloc(dw * dh * 4);
  const fx = sw / dw;
  const fy = sh / dh;
  for (let y = 0; y < dh; y += 1) {
    const y0 = sy + Math.floor(y * fy);
    const y1 = Math.max(y0 + 1, sy + Math.floor((y + 1) * fy));
    for (let x = 0; x < dw; x += 1) {
      const x0 = sx + Math.floor(x * fx);
      const x1 = Math.max(x0 + 1, sx + Math.floor((x + 1) * fx));
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 0;
      let n = 0;
      for (let yy = y0; yy < y1; yy += 1) {
        for (let xx = x0; xx < x1; xx += 1) {
          const i = (yy * src.width + xx) * 4;
          r += src.data[i];
          g += src.data[i + 1];
          b += src.data[i + 2];
          a += src.data[i + 3];
          n += 1;
        }
      }
      const o = (y * dw + x) * 4;
      out[o] = Math.round(r / n);
      out[o + 1] = Math.round(g / n);
      out[o + 2] = Math.round(b / n);
      out[o + 3] = Math.round(a / n);
    }
  }
  return { width: dw, height: dh, data: out };
}
