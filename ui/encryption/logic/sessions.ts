// The sessions list and the answers of a session's removal.
import type { SessionDevice } from '../types';

export interface ServerDevice {
  device_id: string;
  display_name?: string | null;
  last_seen_ip?: string | null;
  last_seen_ts?: number | null;
}

/** The rows of the list: the current device first, then the most recently seen. */
export function sessionRows(devices: readonly ServerDevice[], currentDeviceId: string | null): SessionDevice[] {
  return devices
    .map((d) => ({
      deviceId: d.device_id,
      displayName: d.display_name ?? null,
      lastSeenIp: d.last_seen_ip ?? null,
      lastSeenTs: typeof d.last_seen_ts === 'number' ? d.last_seen_ts : null,
      isCurrent: d.device_id === currentDeviceId,
    }))
    .sort((a, b) => Number(b.isCurrent) - Number(a.isCurrent) || (b.lastSeenTs ?? 0) - (a.lastSeenTs ?? 0));
}

export const REAUTH_TEXT = 'This homeserver requires a different re-authentication flow to remove sessions.';

export type RemovalError = { key: 'settings.incorrectPassword' | 'settings.failedToRemoveDevice' } | { text: string };

/**
 * What a failed removal shows. A wrong password comes back as a 401 that
 * carries the flows as well as "M_FORBIDDEN", so the error code is looked at
 * first; flows alone mean the server wants another kind of authentication.
 */
export function removalError(err: unknown): RemovalError {
  const data = (err && typeof err === 'object' && 'data' in err ? (err as { data: unknown }).data : null) as {
    flows?: unknown;
    errcode?: unknown;
    error?: unknown;
  } | null;
  if (data?.errcode === 'M_FORBIDDEN') return { key: 'settings.incorrectPassword' };
  if (data?.flows) return { text: REAUTH_TEXT };
  if (typeof data?.error === 'string' && data.error) return { text: data.error };
  return { key: 'settings.failedToRemoveDevice' };
}
