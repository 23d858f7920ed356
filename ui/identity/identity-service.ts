// Requests to the identity-verification service: the web view's own fetch,
// cookies included, to the service's base address. A request that has not
// answered (body included) after REQUEST_TIMEOUT_MS is abandoned and counts
// as a network failure, so a silent service never leaves the tab loading.

export const REQUEST_TIMEOUT_MS = 20_000;

/** The answer's body when it is JSON, else this marker. */
export const NOT_JSON = Symbol('not JSON');

export interface ServiceAnswer {
  ok: boolean;
  status: number;
  body: unknown;
}

/** Sends one request; rejects on a network failure or the timeout. */
export async function serviceRequest(base: string, path: string, init: RequestInit = {}): Promise<ServiceAnswer> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new TypeError('The identity service did not answer in time'));
    }, REQUEST_TIMEOUT_MS);
  });
  const exchange = (async () => {
    const response = await globalThis.fetch(base + path, { ...init, credentials: 'include', signal: controller.signal });
    const text = await response.text();
    let body: unknown = NOT_JSON;
    try {
      body = JSON.parse(text);
    } catch {
      // stays NOT_JSON
    }
    return { ok: response.ok, status: response.status, body };
  })();
  try {
    return await Promise.race([exchange, timeout]);
  } finally {
    clearTimeout(timer);
    // The exchange that lost the race to the timeout fails with nobody left to tell.
    exchange.catch(() => {});
  }
}
