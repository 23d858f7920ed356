import { describe, expect, test } from 'vitest';
import { createHostFetch } from './host-fetch';
import { FakeHost } from './testing/fake-host';

interface Served {
  status: number;
  headers?: [string, string][];
  chunks?: string[];
  url?: string;
}

// The host's http plugin as the page sees it: one request id per fetch, one
// body id per answer, the body in chunks with a trailing end byte.
function httpHost(serve: (config: Record<string, unknown>) => Served | Promise<Served>) {
  const host = new FakeHost();
  const bodies = new Map<number, Uint8Array[]>();
  const configs = new Map<number, Record<string, unknown>>();
  let next = 1;
  host.on('plugin:http|fetch', (a) => {
    const rid = next++;
    configs.set(rid, a.clientConfig as Record<string, unknown>);
    return rid;
  });
  host.on('plugin:http|fetch_send', async (a) => {
    const config = configs.get(Number(a.rid))!;
    const served = await serve(config);
    const bodyRid = next++;
    bodies.set(bodyRid, (served.chunks ?? []).map((c) => new TextEncoder().encode(c)));
    return { status: served.status, statusText: 'OK', url: served.url ?? config.url, headers: served.headers ?? [], rid: bodyRid };
  });
  host.on('plugin:http|fetch_read_body', (a) => {
    const queue = bodies.get(Number(a.rid))!;
    const chunk = queue.shift() ?? new Uint8Array();
    const out = new Uint8Array(chunk.length + 1);
    out.set(chunk);
    out[chunk.length] = queue.length === 0 ? 1 : 0;
    return out;
  });
  host.on('plugin:http|fetch_cancel', () => null);
  host.on('plugin:http|fetch_cancel_body', () => null);
  const fetch = createHostFetch((c, a) => host.invoke(c, a));
  return { host, fetch };
}

const never = () => new Promise<Served>(() => {});

describe('host fetch', () => {
  test('sends method, url, headers and body bytes, and streams the answer back with its headers and final url', async () => {
    const { host, fetch } = httpHost(() => ({
      status: 200,
      headers: [['content-type', 'application/json'], ['x-one', 'a']],
      chunks: ['{"ok":', 'true,"t":"ä"', '}'],
      url: 'https://hs.test/final',
    }));
    const res = await fetch('https://hs.test/_matrix/client/v3/login', {
      method: 'POST',
      headers: { Authorization: 'Bearer x', 'Content-Type': 'application/json' },
      body: JSON.stringify({ a: 'ü' }),
    });
    expect(res.status).toBe(200);
    expect(res.ok).toBe(true);
    expect(res.url).toBe('https://hs.test/final');
    expect(res.headers.get('x-one')).toBe('a');
    expect(await res.json()).toEqual({ ok: true, t: 'ä' });

    const sent = host.calls.find((c) => c.command === 'plugin:http|fetch')!.args.clientConfig as Record<string, unknown>;
    expect(sent.method).toBe('POST');
    expect(sent.url).toBe('https://hs.test/_matrix/client/v3/login');
    expect(sent.headers).toEqual(expect.arrayContaining([['authorization', 'Bearer x'], ['content-type', 'application/json']]));
    expect(new TextDecoder().decode(sent.data as Uint8Array)).toBe('{"a":"ü"}');
    expect(host.count('plugin:http|fetch_read_body')).toBe(3);
  });

  test.each([
    ['GET without a body', { method: 'GET' }, null],
    ['binary upload', { method: 'PUT', body: Uint8Array.of(0, 255, 7) }, [0, 255, 7]],
  ])('request data for %s', async (_name, init, expected) => {
    const { host, fetch } = httpHost(() => ({ status: 200, chunks: [''] }));
    await (await fetch('https://hs.test/x', init as RequestInit)).arrayBuffer();
    const data = (host.calls[0].args.clientConfig as { data: Uint8Array | null }).data;
    expect(data === null ? null : [...data]).toEqual(expected);
  });

  test.each([204, 304])('status %i has no body and reads none', async (status) => {
    const { host, fetch } = httpHost(() => ({ status }));
    const res = await fetch('https://hs.test/x');
    expect(res.body).toBeNull();
    expect(host.count('plugin:http|fetch_read_body')).toBe(0);
  });

  test('a host failure is a TypeError carrying the host text', async () => {
    const { host, fetch } = httpHost(() => ({ status: 200 }));
    host.fail({ command: 'plugin:http|fetch', error: 'url not allowed on the configured scope: http://hs.test/x' });
    await expect(fetch('http://hs.test/x')).rejects.toThrow(new TypeError('url not allowed on the configured scope: http://hs.test/x'));
    host.fail({ command: 'plugin:http|fetch_send', error: 'connection refused' });
    await expect(fetch('https://hs.test/x')).rejects.toBeInstanceOf(TypeError);
  });

  test('an already aborted signal sends nothing', async () => {
    const { host, fetch } = httpHost(() => ({ status: 200 }));
    await expect(fetch('https://hs.test/x', { signal: AbortSignal.abort() })).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.calls).toEqual([]);
  });

  test('aborting a pending request (the sync long poll) cancels it in the host', async () => {
    const { host, fetch } = httpHost(never);
    const controller = new AbortController();
    const pending = fetch('https://hs.test/_matrix/client/v3/sync?timeout=30000', { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 5));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.calls.find((c) => c.command === 'plugin:http|fetch_cancel')?.args).toEqual({ rid: 1 });
  });

  test('aborting while the body is read cancels the body and errors the reader', async () => {
    const { host, fetch } = httpHost(() => ({ status: 200, chunks: ['one', 'two', 'three'] }));
    const controller = new AbortController();
    const res = await fetch('https://hs.test/x', { signal: controller.signal });
    const reader = res.body!.getReader();
    expect(new TextDecoder().decode((await reader.read()).value)).toBe('one');
    controller.abort();
    await expect(reader.read()).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.calls.find((c) => c.command === 'plugin:http|fetch_cancel_body')?.args).toEqual({ rid: 2 });
  });
});
