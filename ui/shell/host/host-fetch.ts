// fetch() over the host's HTTP client ("plugin:http|*"): the request leaves
// from the host (its cookie jar, its TLS trust) and the body streams back in
// chunks. Same signature as the browser's fetch; network failures reject with
// a TypeError carrying the host's text, aborts with the signal's reason.

import { getHostBridge, invokeOn, type HostBridge, type HostResponseHead, type HostResult } from './host-bridge';
import { HostFileBody } from './host-file';

const NO_BODY = new Set([101, 103, 204, 205, 304]);
const READS_IN_FLIGHT = 2;

// Made out here, so that a read still in flight keeps no body stream alive.
const ignore = () => undefined;

// Each answer's body stream, kept for as long as its Response lives. The web
// view's Response does not hold on to the stream it was made with: without
// this the stream could be collected, and its body released as unread, while
// the page still holds the Response and reads it later.
const bodyOfResponse = new WeakMap<Response, ReadableStream<Uint8Array>>();

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');
}

// A failed host call rejects the way a network error does in the browser.
function valueOrThrow<T>(result: HostResult<T>): T {
  if (!result.ok) throw new TypeError(result.error);
  return result.value;
}

// A body given as bytes goes to the host as it is: reading it back from the
// request would cost a copy, and for a Blob seconds per 100 MiB in the web
// view. The request was already built with it, so the body is a valid one.
function bodyBytes(body: BodyInit | null | undefined): Uint8Array | null {
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  return null;
}

// A body stream's state, shared with the record of its collection: it holds
// no reference to the stream itself.
interface BodyState {
  id: number;
  finished: boolean;
  // Pulls so far: the stream pulls once by itself, any further pull comes
  // from a reader.
  pulls: number;
  // Pieces handed to the stream so far.
  delivered: number;
  // Collected before its first piece came: whether anyone reads it is known
  // only once that piece is there.
  orphaned: boolean;
  // Cancelled as unread.
  dropped: boolean;
}

// What a server sends may be more than the web view's Response takes: a
// header name with a byte outside the token characters, a status text with a
// control byte. A browser's network stack drops such a header and keeps the
// answer; so does this fetch, and replaces such a status text with none. The
// engine's own checks decide; each kind is logged once.
interface Refusals {
  header: boolean;
  statusText: boolean;
}

function acceptedHeaders(pairs: [string, string][], said: Refusals): Headers {
  const headers = new Headers();
  for (const [name, value] of pairs) {
    try {
      headers.append(name, value);
    } catch (err) {
      if (said.header) continue;
      said.header = true;
      console.warn(`[host-fetch] Dropped a response header the web view refuses: ${JSON.stringify(name)}`, err);
    }
  }
  return headers;
}

function acceptedStatusText(text: string, said: Refusals): string {
  if (!text) return text;
  try {
    void new Response(null, { statusText: text });
    return text;
  } catch (err) {
    if (!said.statusText) {
      said.statusText = true;
      console.warn(`[host-fetch] Replaced a status text the web view refuses: ${JSON.stringify(text)}`, err);
    }
    return '';
  }
}

export function createHostFetch(bridge: HostBridge): typeof fetch {
  const said: Refusals = { header: false, statusText: false };
  const cancel = (rid: number) => void invokeOn(bridge, 'plugin:http|fetch_cancel', { rid });
  const cancelBody = (rid: number) => void invokeOn(bridge, 'plugin:http|fetch_cancel_body', { rid });
  const readBody = (rid: number) => invokeOn(bridge, 'plugin:http|fetch_read_body', { rid }).then(valueOrThrow);
  // A body the page lets go of unread (its Response and stream collected:
  // the stream lives at least as long as its Response) is cancelled then,
  // so its connection is free again at once instead of after the host's
  // idle limit. A body that is being read is left alone:
  // the engine's own readers (text(), arrayBuffer(), ...) go on reading after
  // the page's stream object has been collected.
  // While the first piece is still on its way a reader may be waiting for
  // it, so the decision waits for that piece: a reader takes it and pulls
  // again at once, an unread body keeps it.
  const dropUnread = (state: BodyState) => {
    if (state.finished || state.pulls > 1) return;
    state.finished = true;
    state.dropped = true;
    cancelBody(state.id);
  };
  const dropped =
    typeof FinalizationRegistry === 'function'
      ? new FinalizationRegistry<BodyState>((state) => {
          if (state.delivered === 0) state.orphaned = true;
          else dropUnread(state);
        })
      : null;

  return async function hostFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
    // A file the host sends from disk is no body the engine knows.
    const hostFile = init?.body instanceof HostFileBody ? init.body : null;
    const request = new Request(input, hostFile ? { ...init, body: null } : init);
    const signal = init?.signal ?? request.signal;
    if (signal?.aborted) throw abortReason(signal);

    const headers: [string, string][] = [];
    request.headers.forEach((value, name) => headers.push([name, value]));
    const clientConfig = {
      method: request.method,
      url: request.url,
      headers,
      maxRedirections: request.redirect === 'manual' ? 0 : undefined,
    };
    let rid: number;
    if (hostFile) {
      const asked = await invokeOn(bridge, 'plugin:http|upload_file', { file: hostFile.handle, encrypt: hostFile.encrypt, clientConfig });
      hostFile.changed = !asked.ok && asked.kind === 'unavailable';
      const started = valueOrThrow(asked);
      hostFile.upload = started.upload;
      rid = started.rid;
    } else {
      const data = bodyBytes(init?.body) ?? (request.body ? new Uint8Array(await request.arrayBuffer()) : null);
      if (signal?.aborted) throw abortReason(signal);
      rid = valueOrThrow(await invokeOn(bridge, 'plugin:http|fetch', { clientConfig: { ...clientConfig, data } }));
    }
    if (signal?.aborted) {
      cancel(rid);
      throw abortReason(signal);
    }

    let bodyRid: number | null = null;
    let onBodyAbort: (() => void) | null = null;
    const abort = () => {
      if (bodyRid === null) cancel(rid);
      else onBodyAbort?.();
    };
    signal?.addEventListener('abort', abort, { once: true });

    const sent = await invokeOn(bridge, 'plugin:http|fetch_send', { rid });
    if (!sent.ok) {
      signal?.removeEventListener('abort', abort);
      throw signal?.aborted ? abortReason(signal) : new TypeError(sent.error);
    }
    const answer: HostResponseHead = sent.value;
    bodyRid = answer.rid;
    if (answer.status < 200 || answer.status > 599) {
      signal?.removeEventListener('abort', abort);
      cancelBody(bodyRid);
      throw new TypeError(`unexpected status ${answer.status}`);
    }
    if (signal?.aborted) {
      signal.removeEventListener('abort', abort);
      cancelBody(bodyRid);
      throw abortReason(signal);
    }

    let body: ReadableStream<Uint8Array> | null = null;
    if (NO_BODY.has(answer.status) || request.method === 'HEAD') {
      signal?.removeEventListener('abort', abort);
      cancelBody(bodyRid);
    } else {
      const id = bodyRid;
      const state: BodyState = { id, finished: false, pulls: 0, delivered: 0, orphaned: false, dropped: false };
      const finish = () => {
        state.finished = true;
        signal?.removeEventListener('abort', abort);
      };
      // Reads in flight, answered in order: while the page takes one chunk
      // the host already prepares the next.
      const reads: Promise<Uint8Array>[] = [];
      const nextRead = () => {
        while (reads.length < READS_IN_FLIGHT) {
          const read = readBody(id);
          read.catch(ignore); // reads after the end or a failure are not looked at
          reads.push(read);
        }
        return reads.shift()!;
      };
      body = new ReadableStream<Uint8Array>({
        start(controller) {
          onBodyAbort = () => {
            if (state.finished) return;
            finish();
            cancelBody(id);
            controller.error(abortReason(signal!));
          };
        },
        async pull(controller) {
          state.pulls += 1;
          if (state.dropped) {
            // Read after all: fail rather than leave the reader waiting.
            controller.error(new TypeError('the body was released unread'));
            return;
          }
          if (state.finished) return;
          let chunk: Uint8Array;
          try {
            chunk = await nextRead();
          } catch (error) {
            // Even a body given up on is errored rather than left open: a
            // reader the page cannot see may still wait on it.
            finish();
            controller.error(error);
            return;
          }
          if (state.finished) return;
          // The last byte says whether this was the end (1) or not (0).
          const last = chunk[chunk.length - 1] === 1;
          if (chunk.length > 1) controller.enqueue(chunk.subarray(0, chunk.length - 1));
          state.delivered += 1;
          if (last) {
            finish();
            controller.close();
          } else if (state.orphaned) {
            setTimeout(() => dropUnread(state), 0);
          }
        },
        cancel() {
          if (state.finished) return;
          finish();
          cancelBody(id);
        },
      });
      dropped?.register(body, state);
    }

    const response = new Response(body, {
      status: answer.status,
      statusText: acceptedStatusText(answer.statusText, said),
      headers: acceptedHeaders(answer.headers, said),
    });
    Object.defineProperty(response, 'url', { value: answer.url });
    if (body) bodyOfResponse.set(response, body);
    return response;
  };
}

// The host's fetch, or null outside the host.
export function getHostFetch(): typeof fetch | null {
  const bridge = getHostBridge();
  return bridge ? createHostFetch(bridge) : null;
}
