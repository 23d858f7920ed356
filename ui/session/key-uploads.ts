// One key upload of a device at a time. The encryption engine sends the
// device's keys from the library's request loop, and a cross-signing setup
// has it build an upload of its own; sent together, both carry the same
// one-time keys and the homeserver refuses one of them (Synapse answers 500).
// A later upload of the device waits until the earlier one has been answered.

const KEY_UPLOAD = /\/_matrix\/client\/[^/]+\/keys\/upload$/;

// The latest key upload of each device (user and device id), settled when answered.
const latest = new Map<string, Promise<void>>();

function isKeyUpload(input: RequestInfo | URL, init: RequestInit | undefined): boolean {
  const method = (init?.method ?? (input instanceof Request ? input.method : 'GET')).toUpperCase();
  if (method !== 'POST') return false;
  try {
    const address = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url;
    return KEY_UPLOAD.test(new URL(address, globalThis.location?.href).pathname);
  } catch {
    return false;
  }
}

// Settles when `earlier` has, or rejects when the request is aborted first.
async function turn(earlier: Promise<void>, signal: AbortSignal | null | undefined): Promise<void> {
  if (!signal) return earlier;
  signal.throwIfAborted();
  return new Promise((resolve, reject) => {
    const onAbort = () => reject(signal.reason);
    signal.addEventListener('abort', onAbort, { once: true });
    void earlier.then(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    });
  });
}

/** `fetchFn` that sends the key uploads of one device one after the other; other requests go at once. */
export function oneKeyUploadAtATime(fetchFn: typeof fetch, userId: string, deviceId: string): typeof fetch {
  const device = `${userId}\u0000${deviceId}`;
  return (input, init) => {
    if (!isKeyUpload(input, init)) return fetchFn(input, init);
    const earlier = latest.get(device) ?? Promise.resolve();
    const sent = turn(earlier, init?.signal).then(() => fetchFn(input, init));
    const answered = sent.then(
      () => {},
      () => {},
    );
    // An upload that never went out (aborted while waiting) still waits for the earlier one.
    const settled = Promise.all([earlier, answered]).then(() => {});
    latest.set(device, settled);
    void settled.then(() => {
      if (latest.get(device) === settled) latest.delete(device);
    });
    return sent;
  };
}
