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

// Each form claims a presence up to a deadline (inclusive): `Infinity` when
// it never expires, `-Infinity` when it claims none. Deadlines let a reader
// keep an answer until the clock passes one, instead of reading every
// content again.

const NEVER = -Infinity;

/** The "m.calls" form: a call with at least one device. It has no expiry. */
function legacyCallDeadline(content: Json): number {
  const calls = content['m.calls'];
  if (!Array.isArray(calls)) return NEVER;
  return calls.some((c) => isObject(c) && Array.isArray(c['m.devices']) && c['m.devices'].length > 0) ? Infinity : NEVER;
}

/** The "memberships" form: present while one membership has not expired. */
function membershipsDeadline(content: Json, eventTs: number): number {
  const list = content.memberships;
  if (!Array.isArray(list)) return NEVER;
  let deadline = NEVER;
  for (const m of list) {
    if (!isObject(m)) continue;
    const expiry = m.expires ?? m.expires_ts;
    const start = m.created_ts ?? eventTs;
    // Expired only when both are numbers and their sum lies before now.
    deadline = Math.max(deadline, isNumber(expiry) && isNumber(start) ? start + expiry : Infinity);
    if (deadline === Infinity) break;
  }
  return deadline;
}

/** The single-membership form (the one this program writes). */
function singleDeadline(content: Json, eventTs: number): number {
  if (typeof content.application !== 'string') return NEVER;
  const expiry = content.expires ?? content.expires_ts;
  const start = content.created_ts ?? eventTs;
  return isNumber(expiry) && isNumber(start) ? start + expiry : Infinity;
}

/**
 * The last time (milliseconds) at which the content, sent at `eventTs`,
 * claims a presence: it claims one at `now` exactly when `now` is at most this.
 */
export function presenceDeadline(content: unknown, eventTs: number): number {
  if (isLeftContent(content)) return NEVER;
  const c = content as Json;
  return Math.max(legacyCallDeadline(c), membershipsDeadline(c, eventTs), singleDeadline(c, eventTs));
}

/** Whether the content, sent at `eventTs`, claims a presence at `now`. */
export function claimsPresence(content: unknown, eventTs: number, now: number): boolean {
  return now <= presenceDeadline(content, eventTs);
}
