// Whether a failed request never reached the homeserver (the connection
// failed or timed out) rather than being refused by it: such a failure says
// nothing about the request itself, which may well succeed once the server
// can be reached.

const TRANSPORT_FAILURES = new Set(['ConnectionError', 'TypeError', 'AbortError', 'TimeoutError']);

export function serverNotReached(err: unknown): boolean {
  if (!err || typeof err !== 'object') return false;
  const e = err as { name?: unknown; httpStatus?: unknown };
  if (typeof e.httpStatus === 'number') return false;
  return typeof e.name === 'string' && TRANSPORT_FAILURES.has(e.name);
}
