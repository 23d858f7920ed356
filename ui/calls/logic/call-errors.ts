// Turns a failed join into the text the call view shows.

type Translate = (key: string) => string;

const DOM_ROWS: [names: string[], key: string][] = [
  [['NotAllowedError', 'PermissionDeniedError'], 'errors.micPermissionDenied'],
  [['NotFoundError'], 'errors.micNotFound'],
  [['NotReadableError', 'AbortError'], 'errors.micInUse'],
];

const has = (message: string, parts: string[]) => parts.some((p) => message.includes(p));

function messageOf(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === 'object' && err !== null && typeof (err as { message?: unknown }).message === 'string') {
    return (err as { message: string }).message;
  }
  return String(err ?? '');
}

export function mapCallError(err: unknown, t: Translate): string {
  if (typeof DOMException !== 'undefined' && err instanceof DOMException) {
    for (const [names, key] of DOM_ROWS) if (names.includes(err.name)) return t(key);
  }
  const message = messageOf(err);
  if (has(message, ['WebRTC', 'webRTC', 'not supported on this browser'])) return t('errors.webrtcNotSupported');
  // A 403 status, not any number that holds those digits (a port in an address).
  if (has(message, ['power level', 'not permitted']) || /(?<!\d)403(?!\d)/.test(message)) return t('errors.noCallPermission');
  if (message.includes('LiveKit connection failed')) return `${t('errors.livekitConnectionFailed')}\n${message}`;
  if (has(message, ['PC', 'PeerConnection', 'peer connection', 'ICE'])) return `${t('errors.connectionFailed')}\n\nDetails: ${message}`;
  if (has(message, ['getUserMedia', 'media devices'])) return t('errors.mediaDevicesFailed');
  return message || t('errors.generic');
}
