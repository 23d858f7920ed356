// A bare Client-Server API caller for tests that assert on exact requests and answers.

import { fetchWithCa } from '../tls/fetch-with-ca';

export interface ApiAnswer<T = any> {
  status: number;
  body: T;
  headers: Headers;
}

export interface ApiClient {
  call<T = any>(method: string, path: string, body?: unknown): Promise<ApiAnswer<T>>;
  get<T = any>(path: string): Promise<ApiAnswer<T>>;
  post<T = any>(path: string, body?: unknown): Promise<ApiAnswer<T>>;
  put<T = any>(path: string, body?: unknown): Promise<ApiAnswer<T>>;
  del<T = any>(path: string, body?: unknown): Promise<ApiAnswer<T>>;
}

/** Calls `baseUrl + path` with JSON, signed in with `token` when given. Room ids in paths need `encodeURIComponent`. */
export function apiClient(baseUrl: string, token?: string, opts: { caCert?: string } = {}): ApiClient {
  const f = opts.caCert ? fetchWithCa(opts.caCert) : fetch;
  const call = async (method: string, path: string, body?: unknown) => {
    const res = await f(baseUrl + path, {
      method,
      headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let parsed: unknown = text;
    try {
      parsed = text === '' ? undefined : JSON.parse(text);
    } catch {
      // not JSON: keep the text
    }
    return { status: res.status, body: parsed as any, headers: res.headers };
  };
  return {
    call,
    get: (p) => call('GET', p),
    post: (p, b) => call('POST', p, b ?? {}),
    put: (p, b) => call('PUT', p, b ?? {}),
    del: (p, b) => call('DELETE', p, b),
  };
}
