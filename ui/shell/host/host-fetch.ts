// fetch() over the host's HTTP client ("plugin:http|*"): the request leaves
// from the host (its cookie jar, its TLS trust) and the body streams back in
// chunks. Same signature as the browser's fetch; network failures reject with
// a TypeError carrying the host's text, aborts with the signal's reason.

import { getHostBridge, type HostBridge } from './host-bridge';

interface FetchSendAnswer {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

const NO_BODY = new Set([101, 103, 204, 205, 304]);
const READS_IN_FLIGHT = 2;

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

function failure(error: unknown): Error {
  if (error instanceof Error) return error;
  return new TypeError(typeof error === 'string' ? error : String(error));
}

export function createHostFetch(bridge: HostBridge): typeof fetch {
  return async function hostFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const request = new Request(input, init);
    const signal = init?.signal ?? request.signal;
    if (signal?.aborted) throw abortReason(signal);

    const headers: [string, string][] = [];
    request.headers.forEach((value, name) => headers.push([name, value]));
    const data = request.body ? new Uint8Array(await request.arrayBuffer()) : null;
    if (signal?.aborted) throw abortReason(signal);

    let rid: number;
    try {
      rid = await bridge.invoke<number>('plugin:http|fetch', {
        clientConfig: {
          method: request.method,
          url: request.url,
          headers,
          data,
          maxRedirections: request.redirect === 'manual' ? 0 : undefined,
        },
      });
    } catch (error) {
      throw failure(error);
    }

    let bodyRid: number | null = null;
    let onBodyAbort: (() => void) | null = null;
    const abort = () => {
      if (bodyRid === null) void bridge.invoke('plugin:http|fetch_cancel', { rid }).catch(() => undefined);
      else onBodyAbort?.();
    };
    signal?.addEventListener('abort', abort, { once: true });

    let answer: FetchSendAnswer;
    try {
      answer = await bridge.invoke<FetchSendAnswer>('plugin:http|fetch_send', { rid });
    } catch (error) {
      signal?.removeEventListener('abort', abort);
      throw signal?.aborted ? abortReason(signal) : failure(error);
    }
    bodyRid = answer.rid;
    if (answer.status < 200 || answer.status > 599) {
      signal?.removeEventListener('abort', abort);
      void bridge.invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined);
      throw new TypeError(`unexpected status ${answer.status}`);
    }
    if (signal?.aborted) {
      signal.removeEventListener('abort', abort);
      void bridge.invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined);
      throw abortReason(signal);
    }

    let body: ReadableStream<Uint8Array> | null = null;
    if (NO_BODY.has(answer.status) || request.method === 'HEAD') {
      signal?.removeEventListener('abort', abort);
      void bridge.invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => undefined);
    } else {
      const id = bodyRid;
      let finished = false;
      const finish = () => {
        finished = true;
        signal?.removeEventListener('abort', abort);
      };
      // Reads in flight, answered in order: while the page takes one chunk
      // the host already prepares the next.
      const reads: Promise<Uint8Array>[] = [];
      const nextRead = () => {
        while (reads.length < READS_IN_FLIGHT) {
          const read = bridge.invoke<Uint8Array>('plugin:http|fetch_read_body', { rid: id });
          read.catch(() => undefined); // reads after the end or a failure are not looked at
          reads.push(read);
        }
        return reads.shift()!;
      };
      body = new ReadableStream<Uint8Array>({
        start(controller) {
          onBodyAbort = () => {
            if (finished) return;
            finish();
            void bridge.invoke('plugin:http|fetch_cancel_body', { rid: id }).catch(() => undefined);
            controller.error(abortReason(signal!));
          };
        },
        async pull(controller) {
          if (finished) return;
          let chunk: Uint8Array;
          try {
            chunk = await nextRead();
          } catch (error) {
            if (finished) return;
            finish();
            controller.error(failure(error));
            return;
          }
          if (finished) return;
          // The last byte says whether this was the end (1) or not (0).
          const last = chunk[chunk.length - 1] === 1;
          if (chunk.length > 1) controller.enqueue(chunk.subarray(0, chunk.length - 1));
          if (last) {
            finish();
            controller.close();
          }
        },
        cancel() {
          if (finished) return;
          finish();
          void bridge.invoke('plugin:http|fetch_cancel_body', { rid: id }).catch(() => undefined);
        },
      });
    }

    const response = new Response(body, {
      status: answer.status,
      statusText: answer.statusText,
      headers: answer.headers,
    });
    Object.defineProperty(response, 'url', { value: answer.url });
    return response;
  };
}

// The host's fetch, or null outside the host.
export function getHostFetch(): typeof fetch | null {
  const bridge = getHostBridge();
  return bridge ? createHostFetch(bridge) : null;
}
