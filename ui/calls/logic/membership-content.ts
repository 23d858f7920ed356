// The own device's MatrixRTC call-member state event: its key and contents.
import type { LiveKitFocus } from '../types';

/** Two hours: a membership not renewed by then counts as ended. */
export const MEMBERSHIP_EXPIRES_MS = 7_200_000;
/** The membership is sent again every 30 minutes while the call lasts. */
export const MEMBERSHIP_RENEW_MS = 1_800_000;

export function callMemberStateKey(userId: string | null, deviceId: string | null): string {
  return `_${userId ?? ''}_${deviceId || 'unknown'}_m.call`;
}

export function joinContent(deviceId: string | null, focus: LiveKitFocus | null, now: number): Record<string, unknown> {
  return {
    application: 'm.call',
    call_id: '',
    scope: 'm.room',
    device_id: deviceId || 'unknown',
    expires: MEMBERSHIP_EXPIRES_MS,
    created_ts: now,
    focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
    foci_preferred: focus ? [{ type: 'livekit', livekit_service_url: focus.livekitServiceUrl, livekit_alias: focus.livekitAlias }] : [],
  };
}

export function leaveContent(): Record<string, unknown> {
  return {};
}
