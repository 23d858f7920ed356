// Handing the chosen microphone and camera to the client's media handler, so
// the next call starts with them. A call in progress is moved separately.
import { getClient } from '@/session';

/**
 * Passes the stored inputs (null for the system default) to the media
 * handler. A failure is only logged: the choice is kept in the settings and
 * is applied again when a call connects.
 */
export function applyMediaInputs(audioInput: string | null, videoInput: string | null): void {
  const handler = getClient()?.getMediaHandler?.();
  if (!handler) return;
  // The handler takes undefined for the system default.
  void Promise.resolve()
    .then(() => handler.setMediaInputs(audioInput ?? (undefined as unknown as string), videoInput ?? (undefined as unknown as string)))
    .catch((err: unknown) => console.warn('Failed to apply media devices:', err));
}
