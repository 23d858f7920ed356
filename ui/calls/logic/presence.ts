// Whether a call-member state event's content still claims a presence in the
// room's call. Contents come from other users: any shape must be read
// without throwing, and anything unreadable counts as no presence.

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => typeof v === 'object' && v !== null && !Array.isArray(v);
const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** True for a missing content or an empty object: a membership that was left. */
export function isLeftContent(content: unknown): boolean {
  return !isObject(content) || Object.keys(content).length === 0;
}

/** The "m.calls" form: a call with at least one device. It has no expiry. */
function hasLegacyCall(content: Json): boolean {
  const calls = content['m.calls'];
  if (!Array.isArray(calls)) return false;
  return calls.some((c) => isObject(c) && Array.isArray(c['m.devices']) && c['m.devices'].length > 0);
}

/** The "memberships" form: a membership that has not expired. */
function hasLiveMembership(content: Json, eventTs: number, now: number): boolean {
  const list = content.memberships;
  if (!Array.isArray(list)) return false;
  return list.some((m) => {
    if (!isObject(m)) return false;
    const expiry = m.expires ?? m.expires_ts;
    const start = m.created_ts ?? eventTs;
    return !(isNumber(expiry) && isNumber(start) && start + expiry < now);
  });
}

/** The single-membership form (the one this program writes). */
function isLiveSingle(content: Json, eventTs: number, now: number): boolean {
  if (typeof content.application !== 'string') return false;
  const expiry = content.expires ?? content.expires_ts;
  const start = content.created_ts ?? eventTs;
  if (isNumber(expiry) && isNumber(start)) return start + expiry >= now;
  return true;
}

/** Whether the content, sent at `eventTs`, claims a presence at `now`. */
export function claimsPresence(content: unknown, eventTs: number, now: number): boolean {
  if (isLeftContent(content)) return false;
  const c = content as Json;
  return hasLegacyCall(c) || hasLiveMembership(c, eventTs, now) || isLiveSingle(c, eventTs, now);
}
