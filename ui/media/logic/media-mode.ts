// Whether a homeserver serves authenticated media (`/_matrix/client/v1/media`),
// as its `/versions` answer says: spec version v1.11 or later, or the
// stable flag of the proposal that introduced it.

const FIRST = [1, 11] as const;

function atLeastFirst(version: unknown): boolean {
  if (typeof version !== 'string') return false;
  const m = /^v(\d{1,4})\.(\d{1,4})$/.exec(version);
  if (!m) return false;
  const major = Number(m[1]);
  const minor = Number(m[2]);
  return major > FIRST[0] || (major === FIRST[0] && minor >= FIRST[1]);
}

/** From the parsed `/versions` answer; anything malformed counts as no. */
export function servesAuthenticatedMedia(answer: unknown): boolean {
  if (typeof answer !== 'object' || answer === null) return false;
  const { versions, unstable_features: features } = answer as { versions?: unknown; unstable_features?: unknown };
  if (Array.isArray(versions) && versions.some(atLeastFirst)) return true;
  return typeof features === 'object' && features !== null && (features as Record<string, unknown>)['org.matrix.msc3916.stable'] === true;
}

/**
 * Whether a failed answer of an authenticated media endpoint says the
 * endpoint itself is unknown there (400, 404 or 405 other than "no such
 * media"), so the server is one with the older endpoints only.
 */
export function endpointUnknown(status: number, errcode: unknown): boolean {
  if (status !== 400 && status !== 404 && status !== 405) return false;
  return errcode !== 'M_NOT_FOUND';
}
