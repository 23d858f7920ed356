import { expect, test } from 'vitest';
import { PNG } from 'pngjs';
import QRCode from 'qrcode';
import { renderQrDataUrl } from './render-qr';
import { decodeQrFrame } from './scan-frame';

function png(dataUrl: string): Image {
  expect(dataUrl.startsWith('data:image/png;base64,')).toBe(true);
  return PNG.sync.read(Buffer.from(dataUrl.slice('data:image/png;base64,'.length), 'base64'));
}

/** The image over a dark backing, as the dialog shows it. */
function overDark(image: Image): Uint8ClampedArray {
  const out = new Uint8ClampedArray(image.data.length);
  for (let i = 0; i < image.data.length; i += 4) {
    const alpha = image.data[i + 3] / 255;
    for (let c = 0; c < 3; c++) out[i + c] = Math.round(image.data[i + c] * alpha + 0x1e * (1 - alpha));
    out[i + 3] = 255;
  }
  return out;
}

type Image = ReturnType<typeof PNG.sync.read>;

const bytes = (n: number, seed: number) => Uint8Array.from({ length: n }, (_, i) => (i * 37 + seed) % 256);

test.each([
  ['short, all above 127', Uint8Array.from([128, 200, 255, 0x8b, 0x99])],
  ['a verification-sized payload', bytes(130, 7)],
  ['a long payload', bytes(400, 3)],
])('%s: a transparent square of (modules + 2) × 4 px with #e8e8e8 modules that decodes to the same bytes', async (_, payload) => {
  const image = png(await renderQrDataUrl(payload));
  const modules = QRCode.create([{ data: payload, mode: 'byte' }], { errorCorrectionLevel: 'L' }).modules.size;
  expect(image.width).toBe((modules + 2) * 4);
  expect(image.height).toBe(image.width);
  const colours = new Set<string>();
  for (let i = 0; i < image.data.length; i += 4) colours.add(Array.from(image.data.subarray(i, i + 4)).join(','));
  // The top-left corner is the quiet zone: fully transparent.
  expect(Array.from(image.data.subarray(0, 4))[3]).toBe(0);
  expect([...colours].filter((c) => !c.endsWith(',0'))).toEqual(['232,232,232,255']);
  expect(decodeQrFrame(overDark(image), image.width, image.height)).toEqual(Uint8ClampedArray.from(payload));
});

test('a frame without a code gives nothing', () => {
  expect(decodeQrFrame(new Uint8ClampedArray(64 * 64 * 4).fill(128), 64, 64)).toBeNull();
});
