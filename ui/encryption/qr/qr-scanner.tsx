// The camera view that reads the other device's QR code: the preview, a
// frame drawn to a canvas every 100 ms and searched for a code, and the
// bytes of the first code found handed to `onScan` once. The camera stops
// when a code is read and when the view goes away.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { decodeQrFrame } from './scan-frame';

export interface QrScannerProps {
  onScan(bytes: Uint8ClampedArray): void;
  onCancel(): void;
}

const FRAME_INTERVAL_MS = 100;

/** The text key of a camera failure, by the failure's name. */
export function cameraErrorKey(err: unknown): 'errors.cameraPermissionDenied' | 'errors.noCameraFound' | 'errors.scanFailed' {
  const name = err && typeof err === 'object' && 'name' in err ? String((err as { name: unknown }).name) : '';
  if (name === 'NotAllowedError' || name === 'SecurityError') return 'errors.cameraPermissionDenied';
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return 'errors.noCameraFound';
  return 'errors.scanFailed';
}

export function QrScanner({ onScan, onCancel }: QrScannerProps) {
  const { t } = useTranslation();
  const video = useRef<HTMLVideoElement>(null);
  const [error, setError] = useState<string | null>(null);
  const scanRef = useRef(onScan);
  useEffect(() => {
    scanRef.current = onScan;
  });

  useEffect(() => {
    let alive = true;
    let done = false;
    let stream: MediaStream | null = null;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const canvas = document.createElement('canvas');
    const stop = () => {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      for (const track of stream?.getTracks() ?? []) track.stop();
      stream = null;
      if (video.current) video.current.srcObject = null;
    };
    const tick = () => {
      timer = null;
      const v = video.current;
      if (!alive || done || !v) return;
      if (v.videoWidth > 0 && v.videoHeight > 0) {
        canvas.width = v.videoWidth;
        canvas.height = v.videoHeight;
        const ctx = canvas.getContext('2d', { willReadFrequently: true });
        if (ctx) {
          ctx.drawImage(v, 0, 0);
          const frame = ctx.getImageData(0, 0, canvas.width, canvas.height);
          const bytes = decodeQrFrame(frame.data, frame.width, frame.height);
          if (bytes) {
            done = true;
            stop();
            scanRef.current(bytes);
            return;
          }
        }
      }
      timer = setTimeout(tick, FRAME_INTERVAL_MS);
    };
    void (async () => {
      try {
        const s = await navigator.mediaDevices.getUserMedia({ video: { facingMode: 'environment' } });
        if (!alive) {
          for (const track of s.getTracks()) track.stop();
          return;
        }
        stream = s;
        const v = video.current;
        if (v) {
          v.srcObject = s;
          // Frames are read from the stream whether or not the preview plays.
          await v.play().catch(() => {});
        }
        tick();
      } catch (err) {
        if (alive) setError(t(cameraErrorKey(err)));
      }
    })();
    return () => {
      alive = false;
      stop();
    };
  }, [t]);

  return (
    <div data-qr-scanner className="flex flex-col gap-3">
      <p className="text-sm text-text-primary">{t('errors.scanQrPointCamera')}</p>
      <div className="relative aspect-square w-full overflow-hidden rounded bg-black">
        <video ref={video} autoPlay playsInline muted className="size-full object-cover" />
        {!error && <div data-qr-frame className="pointer-events-none absolute inset-8 rounded border-2 border-white" />}
      </div>
      {error && (
        <p role="alert" className="rounded border border-red/60 bg-red/10 px-2 py-1 text-sm text-text-primary">
          {error}
        </p>
      )}
      <button type="button" onClick={onCancel} className="self-end rounded bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary">
        {t('actions.cancel')}
      </button>
    </div>
  );
}

export default QrScanner;
