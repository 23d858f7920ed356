// Reading a LiveKit focus out of call-member contents and the homeserver's
// well-known document.
import type { LiveKitFocus } from '../types';
import { parseCallMemberStateKey } from './identity';
import { claimsPresence } from './presence';

type Json = Record<string, unknown>;
const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);

function isHttpsUrl(text: string): boolean {
  try {
    return new URL(text).protocol === 'https:';
  } catch {
    return false;
  }
}

export interface MemberEventView {
  stateKey: string;
  sender: string;
  content: unknown;
  ts: number;
}

/**
 * The focus a call-member event names in `foci_preferred`, or null. The
 * OpenID token goes to that service, so only a current membership whose
 * sender is the user its state key names, and only an https URL, is taken.
 */
export function focusOfMemberEvent(e: MemberEventView, roomId: string, now: number): LiveKitFocus | null {
  if (parseCallMemberStateKey(e.stateKey) !== e.sender) return null;
  if (!claimsPresence(e.content, e.ts, now)) return null;
  const foci = (e.content as Json).foci_preferred;
  if (!Array.isArray(foci)) return null;
  for (const f of foci) {
    if (!isObject(f) || f.type !== 'livekit' || typeof f.livekit_service_url !== 'string') continue;
    if (!isHttpsUrl(f.livekit_service_url)) continue;
    const alias = typeof f.livekit_alias === 'string' && f.livekit_alias ? f.livekit_alias : roomId;
    return { livekitServiceUrl: f.livekit_service_url, livekitAlias: alias };
  }
  return null;
}

/** The LiveKit service URL of a well-known document, or null. */
export function focusUrlOfWellKnown(doc: unknown): string | null {
  if (!isObject(doc)) return null;
  const list = doc['org.matrix.msc4143.rtc_foci'] ?? doc['org.matrix.msc4143.rtc.foci'];
  if (!Array.isArray(list)) return null;
  for (const f of list) {
    if (isObject(f) && f.type === 'livekit' && typeof f.livekit_service_url === 'string') return f.livekit_service_url;
  }
  return null;
}
