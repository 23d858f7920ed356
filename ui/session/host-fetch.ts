// `fetch` over the host's HTTP client, for the Matrix client in the desktop
// host: the request goes out natively (no CORS, the host's certificate store
// and cookie jar), the answer comes back as status and headers, then the body
// in chunks as the reader pulls them.
//
// The wire, in one place:
//   plugin:http|fetch       {clientConfig: {method, url, headers: [[name, value]...], data: bytes | null}} -> request id
//   plugin:http|fetch_send  {rid: request id} -> {status, statusText, url, headers: [[name, value]...], rid: body id}
//   plugin:http|fetch_read_body {rid: body id} -> bytes: the next chunk followed by one byte, 1 at the end, else 0
//   plugin:http|fetch_cancel {rid: request id}, plugin:http|fetch_cancel_body {rid: body id}
// Bytes cross the bridge as Uint8Array (the bridge encodes them).

import { bytesFromHost, hostInvoke } from './host';

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

interface SendAnswer {
  status: number;
  statusText?: string;
  url?: string;
  headers?: [string, string][];
  rid: unknown;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

// Failures look like the browser's: a TypeError, with the host's text.
function networkError(err: unknown): TypeError {
  const text = err instanceof Error ? err.message : typeof err === 'string' ? err : String(err);
  return new TypeError(text || 'Load failed', { cause: err });
}

function parseSendAnswer(value: unknown): SendAnswer {
  const answer = value as Partial<SendAnswer> | null;
  if (!answer || typeof answer !== 'object' || typeof answer.status !== 'number') {
    throw new TypeError('host answered the request without a status');
  }
  const headers = Array.isArray(answer.headers)
    ? answer.headers.filter((h): h is [string, string] => Array.isArray(h) && typeof h[0] === 'string' && typeof h[1] === 'string')
    : [];
  return { status: answer.status, statusText: answer.statusText ?? '', url: answer.url, headers, rid: answer.rid };
}

export function createHostFetch(invoke: Invoke = hostInvoke): typeof fetch {
  return async function hostFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    const signal = init?.signal ?? (input instanceof Request ? input.signal : undefined) ?? undefined;
    if (signal?.aborted) throw abortReason(signal);

    const request = new Request(input, init);
    const data = request.body === null ? null : new Uint8Array(await request.arrayBuffer());
    const clientConfig = { method: request.method, url: request.url, headers: [...request.headers], data };

    let rid: unknown;
    try {
      rid = await invoke('plugin:http|fetch', { clientConfig });
    } catch (err) {
      throw networkError(err);
    }

    let onAbort: (() => void) | null = null;
    const forgetAbort = () => {
      if (onAbort) signal?.removeEventListener('abort', onAbort);
      onAbort = null;
    };

    let answer: SendAnswer;
    try {
      const sending = invoke('plugin:http|fetch_send', { rid });
      if (!signal) {
        answer = parseSendAnswer(await sending);
      } else {
        const aborted = new Promise<never>((_resolve, reject) => {
          onAbort = () => {
            void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
            reject(abortReason(signal));
          };
          if (signal.aborted) onAbort();
          else signal.addEventListener('abort', onAbort, { once: true });
        });
        sending.catch(() => {});
        aborted.catch(() => {});
        answer = parseSendAnswer(await Promise.race([sending, aborted]));
        if (signal.aborted) throw abortReason(signal);
      }
    } catch (err) {
      forgetAbort();
      if (signal?.aborted) throw abortReason(signal);
      throw err instanceof TypeError ? err : networkError(err);
    }
    forgetAbort();

    if (answer.status < 200 || answer.status > 599) {
      void invoke('plugin:http|fetch_cancel_body', { rid: answer.rid }).catch(() => {});
      throw new TypeError(`unsupported response status ${answer.status}`);
    }
    const body = NULL_BODY_STATUSES.has(answer.status) || request.method === 'HEAD' ? null : bodyStream(invoke, answer.rid, signal);
    const response = new Response(body, { status: answer.status, statusText: answer.statusText, headers: answer.headers });
    Object.defineProperty(response, 'url', { value: answer.url ?? request.url });
    return response;
  };
}

function bodyStream(invoke: Invoke, rid: unknown, signal: AbortSignal | undefined): ReadableStream<Uint8Array> {
  let done = false;
  let onAbort: (() => void) | null = null;
  const finish = () => {
    done = true;
    if (onAbort) signal?.removeEventListener('abort', onAbort);
  };
  const cancelBody = () => void invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {});

  return new ReadableStream<Uint8Array>({
    start(controller) {
      if (!signal) return;
      onAbort = () => {
        if (done) return;
        finish();
        cancelBody();
        controller.error(abortReason(signal));
      };
      signal.addEventListener('abort', onAbort, { once: true });
    },
    async pull(controller) {
      let chunk: Uint8Array | null;
      try {
        chunk = bytesFromHost(await invoke('plugin:http|fetch_read_body', { rid }));
      } catch (err) {
        if (done) return;
        finish();
        controller.error(networkError(err));
        return;
      }
      if (done) return;
      if (!chunk || chunk.length === 0) {
        finish();
        controller.error(new TypeError('host sent a malformed body chunk'));
        return;
      }
      const last = chunk[chunk.length - 1] === 1;
      if (chunk.length > 1) controller.enqueue(chunk.slice(0, chunk.length - 1));
      if (last) {
        finish();
        controller.close();
      }
    },
    cancel() {
      if (done) return;
      finish();
      cancelBody();
    },
  });
}
