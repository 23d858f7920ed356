// Finding a room's LiveKit service (its focus): the newest focus named by a
// live call membership in the room's state, else the one the homeserver's
// well-known document names. The well-known answer is kept until sign-out
// when it is definitive (a document without a focus, or none at all).

import type { MatrixClient, MatrixEvent } from 'matrix-js-sdk';
import type { LiveKitFocus } from './types';
import { CALL_MEMBER_TYPE, LEGACY_CALL_MEMBER_TYPE } from './types';
import { focusOfMemberEvent, focusUrlOfWellKnown } from './logic/focus';

type FocusCache = { kind: 'unknown' } | { kind: 'none' } | { kind: 'focus'; focus: LiveKitFocus };
let callFocusCache: FocusCache = { kind: 'unknown' };

export function forgetCallFocus(): void {
  callFocusCache = { kind: 'unknown' };
}

function roomStateFocus(client: MatrixClient, roomId: string): LiveKitFocus | null {
  const r = client.getRoom(roomId);
  if (!r) return null;
  const now = Date.now();
  for (const type of [CALL_MEMBER_TYPE, LEGACY_CALL_MEMBER_TYPE]) {
    const events: unknown = r.currentState.getStateEvents(type);
    if (!Array.isArray(events)) continue;
    for (const e of events as MatrixEvent[]) {
      const focus = focusOfMemberEvent(
        { stateKey: e.getStateKey() ?? '', sender: e.getSender() ?? '', content: e.getContent(), ts: e.getTs() },
        roomId,
        now,
      );
      if (focus) return focus;
    }
  }
  return callFocusCache.kind === 'focus' ? { ...callFocusCache.focus, livekitAlias: roomId } : null;
}

async function wellKnownFocus(client: MatrixClient, roomId: string): Promise<LiveKitFocus | null> {
  if (callFocusCache.kind === 'none') return null;
  if (callFocusCache.kind === 'focus') return { ...callFocusCache.focus, livekitAlias: roomId };
  const url = `${client.getHomeserverUrl().replace(/\/+$/, '')}/.well-known/matrix/client`;
  try {
    const res = await fetch(url, { method: 'GET' });
    // Only a definitive answer is remembered: a glitch must not disable calls until sign-out.
    if (res.status === 404) {
      callFocusCache = { kind: 'none' };
      return null;
    }
    if (!res.ok) return null;
    const serviceUrl = focusUrlOfWellKnown(await res.json());
    if (!serviceUrl) {
      callFocusCache = { kind: 'none' };
      return null;
    }
    const focus = { livekitServiceUrl: serviceUrl, livekitAlias: roomId };
    callFocusCache = { kind: 'focus', focus };
    return focus;
  } catch (err) {
    console.warn('[livekit] Failed to fetch well-known LiveKit focus:', err);
    return null;
  }
}

export async function findLiveKitFocus(client: MatrixClient, roomId: string): Promise<LiveKitFocus | null> {
  return roomStateFocus(client, roomId) ?? (await wellKnownFocus(client, roomId));
}
