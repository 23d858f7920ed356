import { afterEach, describe, expect, test, vi } from 'vitest';
import { createHostFetch } from './host-fetch';
import { HostFileBody, hostFileRecord } from './host-file';
import { FakeHost } from '../../../testing/fixtures/fake-host';

interface Served {
  status: number;
  statusText?: string;
  headers?: [string, string][];
  chunks?: Uint8Array[]; // body pieces as the host hands them out
  sendError?: string;
  hangBody?: boolean; // the second read never answers
}

// The host's HTTP plugin, answering with `served`.
function fakeHost(served: Served) {
  const host = new FakeHost();
  let chunk = 0;
  host
    .on('plugin:http|fetch', () => 7)
    .on('plugin:http|fetch_send', () => {
      chunk = 0; // each answer's body from its start
      return {
        status: served.status,
        statusText: served.statusText ?? 'S',
        url: 'https://final.example/x',
        headers: served.headers ?? [],
        rid: 8,
      };
    })
    .on('plugin:http|fetch_read_body', () => {
      const pieces = served.chunks ?? [];
      if (served.hangBody && chunk > 0) return new Promise<Uint8Array>(() => undefined);
      const piece = pieces[chunk] ?? new Uint8Array();
      chunk += 1;
      const out = new Uint8Array(piece.length + 1);
      out.set(piece);
      out[piece.length] = chunk >= pieces.length ? 1 : 0;
      return out;
    })
    .on('plugin:http|fetch_cancel', () => null)
    .on('plugin:http|fetch_cancel_body', () => null);
  if (served.sendError) host.fail({ command: 'plugin:http|fetch_send', error: served.sendError });
  return { bridge: host, calls: host.calls, commands: () => host.calls.map((c) => c.command) };
}

describe('host fetch', () => {
  test('sends method, URL, headers and body, and streams the answer back', async () => {
    const host = fakeHost({
      status: 201,
      headers: [['content-type', 'application/json'], ['x-a', '1']],
      chunks: [new TextEncoder().encode('{"ok":'), new TextEncoder().encode('true}')],
    });
    const fetch = createHostFetch(host.bridge);
    const res = await fetch('https://hs.example/_matrix/client/v3/login', {
      method: 'POST',
      headers: { Authorization: 'Bearer t', 'Content-Type': 'application/json' },
      body: '{"a":1}',
    });
    expect(res.status).toBe(201);
    expect(res.url).toBe('https://final.example/x');
    expect(res.headers.get('x-a')).toBe('1');
    expect(await res.json()).toEqual({ ok: true });
    const config = host.calls[0].args.clientConfig as { method: string; url: string; headers: [string, string][]; data: Uint8Array };
    expect(config.method).toBe('POST');
    expect(config.url).toBe('https://hs.example/_matrix/client/v3/login');
    expect(config.headers).toContainEqual(['authorization', 'Bearer t']);
    expect(new TextDecoder().decode(config.data)).toBe('{"a":1}');
    // The body is read with a read ahead in flight.
    const commands = host.commands();
    expect(commands.slice(0, 2)).toEqual(['plugin:http|fetch', 'plugin:http|fetch_send']);
    expect(new Set(commands.slice(2))).toEqual(new Set(['plugin:http|fetch_read_body']));
    expect(commands.length).toBeGreaterThanOrEqual(4);
  });

  // Bytes go to the host as given (only the view's own range); a Blob or a
  // Request's body is read first.
  const bodies: [string, () => BodyInit | undefined, number[] | null][] = [
    ['an ArrayBuffer', () => new Uint8Array([1, 2, 3]).buffer, [1, 2, 3]],
    ['a view into a larger buffer', () => new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4), [1, 2, 3]],
    ['a Blob', () => new Blob([new Uint8Array([1, 2, 3])]), [1, 2, 3]],
    ['nothing', () => undefined, null],
  ];
  test.each(bodies)('a body given as %s', async (_, body, expected) => {
    const host = fakeHost({ status: 200 });
    await createHostFetch(host.bridge)('https://hs.example/_matrix/media/v3/upload', { method: 'POST', body: body() });
    const { data } = host.calls[0].args.clientConfig as { data: Uint8Array | null };
    expect(data === null ? null : [...data]).toEqual(expected);
  });

  test.each([204, 205, 304])('status %i has no body and frees it at once', async (status) => {
    const host = fakeHost({ status });
    const res = await createHostFetch(host.bridge)('https://hs.example/x');
    expect(res.status).toBe(status);
    expect(res.body).toBeNull();
    expect(host.commands()).toContain('plugin:http|fetch_cancel_body');
    expect(host.commands()).not.toContain('plugin:http|fetch_read_body');
  });

  // What a server sends may be more than the web view's Response accepts: a
  // header it refuses is left out and an unacceptable status text is
  // replaced, as a browser's network stack does, and the page is told once.
  test('header names and status texts the web view refuses are dropped; the answer still arrives', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const served: Served = {
      status: 200,
      headers: [['content-type', 'text/plain'], ['bad name', 'x'], ['x-(y)', 'x'], ['x-ok', 'caf\u00e9'], ['x-\u00e9', 'x']],
      chunks: [new TextEncoder().encode('body')],
    };
    const fetch = createHostFetch(fakeHost(served).bridge);
    const answer = async (statusText: string) => {
      served.statusText = statusText;
      const res = await fetch('https://hs.example/x');
      return { statusText: res.statusText, headers: [...res.headers], body: await res.text() };
    };
    const headers = [
      ['content-type', 'text/plain'],
      ['x-ok', 'caf\u00e9'],
    ];
    expect(await answer('O\u0001K')).toEqual({ statusText: '', headers, body: 'body' });
    expect(await answer('Bad\u007fText')).toEqual({ statusText: '', headers, body: 'body' });
    // Text the web view takes is kept as it came.
    expect(await answer('Caf\u00e9 \tOK')).toEqual({ statusText: 'Caf\u00e9 \tOK', headers, body: 'body' });
    // Said once for each kind, not at every answer.
    expect(warn.mock.calls.map((c) => c.join(' '))).toEqual([expect.stringContaining('status text'), expect.stringContaining('"bad name"')]);
    warn.mockRestore();
  });

  test('a host failure rejects like a network error with its text', async () => {
    const host = fakeHost({ status: 200, sendError: 'url not allowed on the configured scope: http://x/' });
    await expect(createHostFetch(host.bridge)('https://hs.example/x')).rejects.toThrow(
      new TypeError('url not allowed on the configured scope: http://x/'),
    );
  });

  test('aborting before the answer cancels the request', async () => {
    const host = fakeHost({ status: 200 });
    const controller = new AbortController();
    controller.abort();
    await expect(createHostFetch(host.bridge)('https://hs.example/x', { signal: controller.signal })).rejects.toMatchObject({
      name: 'AbortError',
    });
    expect(host.calls).toEqual([]);
  });

  test('aborting while the body streams cancels the body', async () => {
    const host = fakeHost({ status: 200, chunks: [new Uint8Array([1, 2]), new Uint8Array([3])], hangBody: true });
    const controller = new AbortController();
    const res = await createHostFetch(host.bridge)('https://hs.example/x', { signal: controller.signal });
    const reader = res.body!.getReader();
    expect(Array.from((await reader.read()).value!)).toEqual([1, 2]);
    const pending = reader.read();
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: 'AbortError' });
    expect(host.calls.filter((c) => c.command === 'plugin:http|fetch_cancel_body')).toEqual([
      { command: 'plugin:http|fetch_cancel_body', args: { rid: 8 } },
    ]);
  });

  // Stands in for the engine's collection of what the page let go of.
  class RecordingRegistry<T> {
    static last: RecordingRegistry<unknown> | null = null;
    readonly held = new Map<object, T>();
    constructor(private readonly cleanup: (held: T) => void) {
      RecordingRegistry.last = this as RecordingRegistry<unknown>;
    }
    register(target: object, held: T) {
      this.held.set(target, held);
    }
    collect(target: object) {
      const held = this.held.get(target);
      this.held.delete(target);
      if (held !== undefined) this.cleanup(held);
    }
  }
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  const drops: [string, (res: Response) => Promise<void>, number][] = [
    ['an unread body is cancelled', async () => undefined, 1],
    ['a body read to its end is left alone', async (res) => void (await res.arrayBuffer()), 0],
    [
      'a body being read is left alone',
      async (res) => {
        void res.body!.getReader().read();
        await new Promise((resolve) => setTimeout(resolve, 0));
      },
      0,
    ],
    ['a body the page cancelled is not cancelled again', (res) => res.body!.cancel(), 1],
  ];
  test.each(drops)('when the page lets go of a response: %s', async (_, use, cancels) => {
    vi.stubGlobal('FinalizationRegistry', RecordingRegistry);
    const host = fakeHost({ status: 200, chunks: [new Uint8Array([1, 2]), new Uint8Array([3])] });
    const res = await createHostFetch(host.bridge)('https://hs.example/x');
    await use(res);
    const registry = RecordingRegistry.last!;
    expect([...registry.held.keys()]).toEqual([res.body]);
    registry.collect(res.body!);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(host.calls.filter((c) => c.command === 'plugin:http|fetch_cancel_body')).toEqual(
      Array.from({ length: cancels }, () => ({ command: 'plugin:http|fetch_cancel_body', args: { rid: 8 } })),
    );
  });

  // The web view's own readers (json(), blob(), ...) may go on reading after
  // the page's stream object was collected. A collection that comes while the
  // first piece is still on its way must neither hang nor cut such a read.
  test.each([
    ['a body read by the engine after its stream was collected arrives whole', true, 0],
    ['a body nobody reads is cancelled once its first piece has come', false, 1],
  ])('collected before its first piece: %s', async (_, read, cancels) => {
    vi.stubGlobal('FinalizationRegistry', RecordingRegistry);
    const host = new FakeHost();
    const pieces = [new TextEncoder().encode('{"a":'), new TextEncoder().encode('1}')];
    let answerFirst: () => void = () => undefined;
    let requested: () => void = () => undefined;
    const firstRequested = new Promise<void>((resolve) => (requested = resolve));
    let served = 0;
    host
      .on('plugin:http|fetch', () => 7)
      .on('plugin:http|fetch_send', () => ({ status: 200, statusText: 'OK', url: 'https://hs.example/x', headers: [], rid: 8 }))
      .on('plugin:http|fetch_read_body', () => {
        const index = served++;
        if (index >= pieces.length) return new Uint8Array([1]);
        const out = new Uint8Array([...pieces[index], index === pieces.length - 1 ? 1 : 0]);
        if (index > 0) return out;
        requested();
        return new Promise<Uint8Array>((resolve) => (answerFirst = () => resolve(out)));
      })
      .on('plugin:http|fetch_cancel_body', () => null);
    const res = await createHostFetch(host)('https://hs.example/x');
    const body = read ? res.json() : null;
    await firstRequested;
    RecordingRegistry.last!.collect(res.body!);
    answerFirst();
    if (body) {
      const timeout = new Promise((resolve) => setTimeout(() => resolve('hung'), 1_000));
      expect(await Promise.race([body, timeout])).toEqual({ a: 1 });
    } else {
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    expect(host.calls.filter((c) => c.command === 'plugin:http|fetch_cancel_body')).toHaveLength(cancels);
  });

  test('a body read after it was released as unread fails instead of waiting forever', async () => {
    vi.stubGlobal('FinalizationRegistry', RecordingRegistry);
    const host = fakeHost({ status: 200, chunks: [new Uint8Array([1, 2]), new Uint8Array([3])] });
    const res = await createHostFetch(host.bridge)('https://hs.example/x');
    await new Promise((resolve) => setTimeout(resolve, 10));
    RecordingRegistry.last!.collect(res.body!);
    await new Promise((resolve) => setTimeout(resolve, 10));
    const timeout = new Promise((resolve) => setTimeout(() => resolve('hung'), 1_000));
    const outcome = await Promise.race([res.arrayBuffer().then(() => 'read', (e: Error) => e.name), timeout]);
    expect(outcome).toBe('TypeError');
  });

  test('a body without content registers nothing to cancel later', async () => {
    vi.stubGlobal('FinalizationRegistry', RecordingRegistry);
    const host = fakeHost({ status: 204 });
    await createHostFetch(host.bridge)('https://hs.example/x');
    expect(RecordingRegistry.last!.held.size).toBe(0);
  });

  describe('a file the host sends from disk', () => {
    function fileHost(served: Served) {
      const host = fakeHost(served);
      host.bridge
        .on('plugin:http|upload_file', () => ({ rid: 7, upload: 3 }))
        .on('plugin:http|upload_file_record', () => ({ size: 5, sha256: 'h', key: 'k', iv: 'i' }));
      return host;
    }

    test('goes by its handle, without bytes, and its record is collected after the answer', async () => {
      const host = fileHost({ status: 200, chunks: [new TextEncoder().encode('{"content_uri":"mxc://hs/x"}')] });
      const body = new HostFileBody('handle-1', true);
      const res = await createHostFetch(host.bridge)('https://hs.example/_matrix/media/v3/upload', {
        method: 'POST',
        headers: { Authorization: 'Bearer t', 'Content-Type': 'application/octet-stream' },
        body: body as unknown as BodyInit,
      });
      expect(await res.json()).toEqual({ content_uri: 'mxc://hs/x' });
      expect(host.commands()).not.toContain('plugin:http|fetch');
      const args = host.calls[0].args as { file: string; encrypt: boolean; clientConfig: Record<string, unknown> };
      expect(host.calls[0].command).toBe('plugin:http|upload_file');
      expect(args.file).toBe('handle-1');
      expect(args.encrypt).toBe(true);
      expect(args.clientConfig).toMatchObject({ method: 'POST', url: 'https://hs.example/_matrix/media/v3/upload' });
      expect(args.clientConfig.headers).toContainEqual(['authorization', 'Bearer t']);
      expect(args.clientConfig).not.toHaveProperty('data');
      expect(body.upload).toBe(3);
      expect(await hostFileRecord(host.bridge, body)).toEqual({ size: 5, sha256: 'h', key: 'k', iv: 'i' });
      expect(host.calls.at(-1)).toEqual({ command: 'plugin:http|upload_file_record', args: { upload: 3 } });
    });

    test('aborting while it is sent cancels its request', async () => {
      const host = fileHost({ status: 200 });
      let release: () => void = () => undefined;
      host.bridge.on('plugin:http|fetch_send', () => new Promise((resolve) => (release = () => resolve({ status: 200, statusText: '', url: 'u', headers: [], rid: 8 }))));
      const controller = new AbortController();
      const sent = createHostFetch(host.bridge)('https://hs.example/up', { method: 'POST', body: new HostFileBody('h', false) as unknown as BodyInit, signal: controller.signal });
      await vi.waitFor(() => expect(host.commands()).toContain('plugin:http|fetch_send'));
      controller.abort();
      release();
      await expect(sent).rejects.toThrow();
      expect(host.calls).toContainEqual({ command: 'plugin:http|fetch_cancel', args: { rid: 7 } });
    });

    test('a handle the host does not know fails like a network error, and no record is given', async () => {
      const host = fileHost({ status: 200 });
      host.bridge.fail({ command: 'plugin:http|upload_file', error: 'not a file the user chose' });
      const body = new HostFileBody('made-up', true);
      await expect(createHostFetch(host.bridge)('https://hs.example/up', { method: 'POST', body: body as unknown as BodyInit })).rejects.toThrow(
        new TypeError('not a file the user chose'),
      );
      await expect(hostFileRecord(host.bridge, body)).rejects.toThrow('the file was not sent');
    });
  });
});
