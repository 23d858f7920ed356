// Failures of requests to a homeserver in plain words: which text of the
// tables says what went wrong, never the library's or the transport's own
// message ("fetch failed: Failed to fetch", "Unexpected token '<' ... is not
// valid JSON").

import { NoAnswerError } from './time-limit';

export type FailureReasonKey =
  | 'login.homeserverUnreachable'
  | 'login.homeserverNoAnswer'
  | 'login.certificateUntrusted'
  | 'login.notMatrixHomeserver'
  | 'login.incompleteAnswer'
  | 'login.serverError';

// The address answered, but not as a Matrix homeserver does.
export class NotAHomeserverError extends Error {
  constructor(detail: string) {
    super(`not a Matrix homeserver: ${detail}`);
    this.name = 'NotAHomeserverError';
  }
}

// A login or registration answer that lacks what a session is made of
// (`user_id`, and for a login `access_token` and `device_id`): no client is
// started from it.
export class IncompleteAnswerError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'IncompleteAnswerError';
  }
}

interface FailureLike {
  name?: unknown;
  message?: unknown;
  httpStatus?: unknown;
  errcode?: unknown;
  cause?: unknown;
}

function messagesOf(err: unknown): string {
  const parts: string[] = [];
  let e: unknown = err;
  for (let depth = 0; e && depth < 4; depth++) {
    const f = e as FailureLike;
    if (typeof f.message === 'string') parts.push(f.message);
    e = f.cause;
  }
  return parts.join(' | ');
}

const CERTIFICATE = /certificate|\bTLS\b|\bSSL\b|ERR_CERT/i;
const NETWORK = /fetch failed|failed to fetch|networkerror|network error|load failed|could not connect|connection refused|unreachable|timed? ?out/i;
// What the library, the browser and the host's transport name a request that got no answer.
const TRANSPORT_FAILURES = new Set(['ConnectionError', 'TypeError', 'AbortError', 'TimeoutError']);

/**
 * Whether a failed request never got an answer from the homeserver (the
 * connection failed, was refused, aborted or timed out, or its certificate
 * was not trusted) rather than being refused by it: such a failure says
 * nothing about the request itself, which may well succeed once the server
 * can be reached. The one rule of the program for it.
 */
export function serverNotReached(err: unknown): boolean {
  if (!err || typeof err !== 'object') return false;
  if (err instanceof NoAnswerError) return true;
  const f = err as FailureLike;
  if (typeof f.httpStatus === 'number') return false;
  if (typeof f.name === 'string' && TRANSPORT_FAILURES.has(f.name)) return true;
  const text = messagesOf(err);
  return NETWORK.test(text) || CERTIFICATE.test(text);
}

/**
 * The text key for a failure that is the connection's or the server's, or
 * null for an answer of the homeserver itself (a Matrix error whose `error`
 * the caller shows, e.g. "Invalid username or password").
 */
export function failureReasonKey(err: unknown): FailureReasonKey | null {
  if (!err || typeof err !== 'object') return null;
  const f = err as FailureLike;
  if (err instanceof NoAnswerError) return 'login.homeserverNoAnswer';
  if (err instanceof IncompleteAnswerError) return 'login.incompleteAnswer';
  if (err instanceof NotAHomeserverError || f.name === 'SyntaxError') return 'login.notMatrixHomeserver';
  const text = messagesOf(err);
  const status = typeof f.httpStatus === 'number' ? f.httpStatus : null;
  if (status === null) {
    if (CERTIFICATE.test(text)) return 'login.certificateUntrusted';
    if (serverNotReached(err)) return 'login.homeserverUnreachable';
    if (/not valid JSON|Unexpected token|JSON\.parse/i.test(text)) return 'login.notMatrixHomeserver';
    return null;
  }
  // A Matrix error carries its errcode; an answer without one is not from a homeserver's API.
  if (typeof f.errcode === 'string' && f.errcode) return status >= 500 ? 'login.serverError' : null;
  return status >= 500 ? 'login.serverError' : 'login.notMatrixHomeserver';
}

const VERSIONS_PATH = '/_matrix/client/versions';

/**
 * Asks the address for the Matrix versions it speaks. Throws a network error
 * as the transport gave it, and `NotAHomeserverError` for any answer that is
 * not the JSON of a homeserver (a plain web server's page, a 404).
 */
export async function checkHomeserver(fetchFn: typeof fetch, homeserverUrl: string, signal?: AbortSignal): Promise<void> {
  const response = await fetchFn(`${homeserverUrl.replace(/\/+$/, '')}${VERSIONS_PATH}`, { method: 'GET', signal });
  let body: unknown;
  try {
    body = await response.json();
  } catch {
    throw new NotAHomeserverError(`${VERSIONS_PATH} did not answer with JSON (HTTP ${response.status})`);
  }
  const versions = (body as { versions?: unknown } | null)?.versions;
  if (!response.ok || !Array.isArray(versions)) throw new NotAHomeserverError(`${VERSIONS_PATH} answered HTTP ${response.status} without versions`);
}
