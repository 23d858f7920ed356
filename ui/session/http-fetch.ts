// The HTTP transport of the Matrix client and of every homeserver request of
// the session: the host's HTTP client in the desktop host once its module has
// loaded, the browser's fetch otherwise.

import { isHost } from '../shell/host/host-bridge';

let hostFetch: typeof fetch | null = null;
let loading: Promise<void> | null = null;

const browserFetch: typeof fetch = (input, init) => globalThis.fetch(input, init);

// Loads the host HTTP module in the background (desktop host only). Called
// once at page start; a failure leaves the browser's fetch in use.
export function loadHostHttp(): Promise<void> {
  if (!isHost()) return Promise.resolve();
  loading ??= import('../shell/host/host-fetch').then(
    (m) => {
      hostFetch = m.getHostFetch();
    },
    (err: unknown) => {
      console.warn('[http] host HTTP client unavailable, using the browser fetch:', err);
    },
  );
  return loading;
}

// The choice is made at the call: a client created before the host module has
// loaded keeps the browser's fetch for its whole life.
export function getHttpFetch(): typeof fetch {
  if (!isHost()) return browserFetch;
  return hostFetch ?? browserFetch;
}
