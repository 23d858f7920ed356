// Time limits of the requests the sign-in and registration pages make: a
// homeserver that accepts the connection and never answers must not keep
// the page waiting for good.

// The check that an address is a homeserver (its versions), and the
// registration probe's request.
export const CHECK_TIME_LIMIT_MS = 5_000;
// The login and each registration request.
export const LOGIN_TIME_LIMIT_MS = 30_000;
// Starting the session's client after a login: its databases, the encryption
// engine and the server's versions.
export const CLIENT_START_TIME_LIMIT_MS = 30_000;

/** The homeserver gave no answer within the time limit; the request was aborted. */
export class NoAnswerError extends Error {
  constructor(limitMs: number) {
    super(`the homeserver did not answer within ${limitMs} ms`);
    this.name = 'NoAnswerError';
  }
}

/**
 * Runs `work` with a signal that aborts after `limitMs`; it then fails with
 * `NoAnswerError` whether or not the work heeds the signal. `cancel` aborts
 * the work early (a later address replaced this one), failing with its reason.
 */
export async function withinTimeLimit<T>(limitMs: number, work: (signal: AbortSignal) => Promise<T>, cancel?: AbortSignal): Promise<T> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let onCancel: (() => void) | undefined;
  const ended = new Promise<never>((_resolve, reject) => {
    const stop = (reason: unknown) => {
      abort.abort(reason);
      reject(reason);
    };
    timer = setTimeout(() => stop(new NoAnswerError(limitMs)), limitMs);
    if (cancel) {
      onCancel = () => stop(cancel.reason);
      if (cancel.aborted) onCancel();
      else cancel.addEventListener('abort', onCancel, { once: true });
    }
  });
  // Heard by the race below; this only keeps an early end from counting as unhandled.
  ended.catch(() => {});
  try {
    return await Promise.race([work(abort.signal), ended]);
  } finally {
    clearTimeout(timer);
    if (onCancel) cancel?.removeEventListener('abort', onCancel);
  }
}
