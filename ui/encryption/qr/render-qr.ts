// Draws a verification payload as a QR code: one byte-mode segment, error
// correction "L", a one-module quiet zone, light-grey modules on a
// transparent background (meant for a dark backing), 4 pixels per module.
import QRCode from 'qrcode';

export const QR_DARK = '#e8e8e8';
export const QR_LIGHT = '#00000000';

/** The PNG data URL of the payload's code. */
export function renderQrDataUrl(payload: Uint8Array | Uint8ClampedArray): Promise<string> {
  return QRCode.toDataURL([{ data: new Uint8Array(payload), mode: 'byte' }], {
    errorCorrectionLevel: 'L',
    margin: 1,
    scale: 4,
    color: { dark: QR_DARK, light: QR_LIGHT },
  });
}
