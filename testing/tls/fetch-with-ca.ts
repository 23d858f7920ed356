// A `fetch` for Node that trusts one extra CA, for clients (such as matrix-js-sdk) that take a
// fetch function. Built on node:https so the trust stays with this function, not the process.

import { request as httpRequest } from 'node:http';
import { request as httpsRequest } from 'node:https';

async function bodyBytes(body: unknown): Promise<Buffer | undefined> {
  if (body === undefined || body === null) return undefined;
  if (typeof body === 'string') return Buffer.from(body, 'utf8');
  if (body instanceof ArrayBuffer) return Buffer.from(body);
  if (ArrayBuffer.isView(body)) return Buffer.from(body.buffer, body.byteOffset, body.byteLength);
  if (body instanceof Blob) return Buffer.from(await body.arrayBuffer());
  if (body instanceof URLSearchParams) return Buffer.from(body.toString(), 'utf8');
  throw new TypeError('Unsupported request body');
}

export function fetchWithCa(caPem: string): typeof fetch {
  return async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const req = input instanceof Request ? input : undefined;
    const url = new URL(req ? req.url : String(input));
    const method = (init.method ?? req?.method ?? 'GET').toUpperCase();
    const headers = new Headers(req?.headers);
    new Headers(init.headers).forEach((v, k) => headers.set(k, v));
    const payload = await bodyBytes(init.body ?? (req && req.body ? await req.arrayBuffer() : undefined));
    if (payload && !headers.has('content-length')) headers.set('content-length', String(payload.length));
    const signal = init.signal ?? req?.signal;
    if (signal?.aborted) throw signal.reason ?? new DOMException('The operation was aborted.', 'AbortError');

    return new Promise<Response>((resolve, reject) => {
      const opts = { method, headers: Object.fromEntries(headers), ...(url.protocol === 'https:' ? { ca: caPem } : {}) };
      const call = url.protocol === 'https:' ? httpsRequest(url, opts) : httpRequest(url, opts);
      const onAbort = () => {
        call.destroy();
        reject(signal?.reason ?? new DOMException('The operation was aborted.', 'AbortError'));
      };
      signal?.addEventListener('abort', onAbort, { once: true });
      call.on('error', (e) => {
        signal?.removeEventListener('abort', onAbort);
        reject(new TypeError(`fetch failed: ${e.message}`, { cause: e }));
      });
      call.on('response', (res) => {
        const chunks: Buffer[] = [];
        res.on('data', (c: Buffer) => chunks.push(c));
        res.on('error', (e) => reject(new TypeError(`fetch failed: ${e.message}`, { cause: e })));
        res.on('end', () => {
          signal?.removeEventListener('abort', onAbort);
          const h = new Headers();
          for (const [k, v] of Object.entries(res.headers)) {
            if (v === undefined) continue;
            for (const one of Array.isArray(v) ? v : [v]) h.append(k, one);
          }
          const status = res.statusCode ?? 0;
          const noBody = method === 'HEAD' || status === 204 || status === 304;
          const response = new Response(noBody ? null : Buffer.concat(chunks), { status, statusText: res.statusMessage ?? '', headers: h });
          Object.defineProperty(response, 'url', { value: url.toString() });
          resolve(response);
        });
      });
      if (payload) call.write(payload);
      call.end();
    });
  };
}
