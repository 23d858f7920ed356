// Reads one camera frame for a QR code. The codes this program shows are
// light on dark, so both polarities are tried.
import jsQR from 'jsqr';

/** The raw bytes of the code in the frame, or null when it holds none. */
export function decodeQrFrame(rgba: Uint8ClampedArray, width: number, height: number): Uint8ClampedArray | null {
  const found = jsQR(rgba, width, height, { inversionAttempts: 'attemptBoth' });
  if (!found) return null;
  return Uint8ClampedArray.from(found.binaryData, (b) => b & 255);
}
