// Times of the identity feature: the staff answer's reuse window and the
// PIN's time left.

/** A staff answer, positive or negative, is reused this long. */
export const STAFF_REUSE_MS = 300_000;

/** Whether an earlier staff answer still holds at `now`. */
export function staffAnswerFresh(isStaff: boolean | null, checkedAt: number, now: number): boolean {
  return isStaff !== null && now - checkedAt < STAFF_REUSE_MS;
}

/** Whole seconds from `now` to the expiry text, never below 0; an unreadable expiry counts as passed. */
export function secondsLeft(expiresAt: string, now: number): number {
  const at = Date.parse(expiresAt);
  if (Number.isNaN(at)) return 0;
  return Math.max(0, Math.floor((at - now) / 1000));
}

/** Minutes, ":", and seconds in two digits ("4:05", "0:09", "61:00"). */
export function formatTimeLeft(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
