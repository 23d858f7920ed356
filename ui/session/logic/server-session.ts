// Ending a session on the homeserver: POST /logout with the session's access
// token, which deletes the device, its keys and every token of it. Best
// effort and bounded: the caller goes on with its local teardown whatever
// the answer, and at the latest after the bound.

export const SERVER_LOGOUT_TIMEOUT_MS = 5_000;

// "ended": the server answered 2xx. "refused": any other status (401 for a
// token that is already dead, 5xx). "unreachable": no answer at all.
// "timed-out": no answer within the bound; the request is aborted.
export type ServerLogoutOutcome = 'ended' | 'refused' | 'unreachable' | 'timed-out';

export function logoutEndpoint(homeserverUrl: string): string {
  return `${homeserverUrl.replace(/\/+$/, '')}/_matrix/client/v3/logout`;
}

export async function endServerSession(
  fetchFn: typeof fetch,
  homeserverUrl: string,
  accessToken: string,
  timeoutMs = SERVER_LOGOUT_TIMEOUT_MS,
): Promise<ServerLogoutOutcome> {
  const abort = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timedOut = new Promise<ServerLogoutOutcome>((resolve) => {
    timer = setTimeout(() => {
      abort.abort();
      resolve('timed-out');
    }, timeoutMs);
  });
  const request = (async (): Promise<ServerLogoutOutcome> => {
    try {
      const response = await fetchFn(logoutEndpoint(homeserverUrl), {
        method: 'POST',
        headers: { Authorization: `Bearer ${accessToken}`, 'Content-Type': 'application/json' },
        body: '{}',
        signal: abort.signal,
      });
      // The status decides; the body is read only so the transport lets go of it.
      void response.text().catch(() => '');
      return response.ok ? 'ended' : 'refused';
    } catch {
      return 'unreachable';
    }
  })();
  try {
    return await Promise.race([request, timedOut]);
  } finally {
    clearTimeout(timer);
  }
}
