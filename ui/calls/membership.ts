// The own device's MatrixRTC call membership: published after the conference
// connection succeeds, cleared on leaving, and renewed every 30 minutes so it
// never reaches its expiry while the call lasts.
import type { MatrixClient } from 'matrix-js-sdk';
import { sendStateEvent } from '@/sync';
import type { LiveKitFocus } from './types';
import { CALL_MEMBER_TYPE } from './types';
import { callMemberStateKey, joinContent, leaveContent, MEMBERSHIP_RENEW_MS } from './logic/membership-content';

let renewal: ReturnType<typeof setInterval> | null = null;

export async function publishCallMembership(client: MatrixClient, roomId: string, focus: LiveKitFocus | null, joining: boolean): Promise<void> {
  const deviceId = client.getDeviceId();
  const content = joining ? joinContent(deviceId, focus, Date.now()) : leaveContent();
  await sendStateEvent(client, roomId, CALL_MEMBER_TYPE, content, callMemberStateKey(client.getUserId(), deviceId));
}

export function startMembershipRenewal(client: MatrixClient, roomId: string, focus: LiveKitFocus | null): void {
  stopMembershipRenewal();
  renewal = setInterval(() => {
    publishCallMembership(client, roomId, focus, true).catch((err: unknown) => console.warn('[livekit] Failed to renew membership:', err));
  }, MEMBERSHIP_RENEW_MS);
}

export function stopMembershipRenewal(): void {
  if (renewal !== null) clearInterval(renewal);
  renewal = null;
}
