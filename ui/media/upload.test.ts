// @vitest-environment jsdom
import { createClient } from 'matrix-js-sdk';
import { describe, expect, it, vi } from 'vitest';
import { uploadMedia } from './upload';

describe('uploadMedia', () => {
  it('sends the upload through the client fetch even where the page has XMLHttpRequest', async () => {
    const xhrOpen = vi.spyOn(XMLHttpRequest.prototype, 'open');
    const fetchFn = vi.fn(
      async (..._args: unknown[]) =>
        new Response(JSON.stringify({ content_uri: 'mxc://example.org/abc' }), { headers: { 'Content-Type': 'application/json' } }),
    );
    const client = createClient({ baseUrl: 'https://hs.example.org:8448', accessToken: 'tok', userId: '@me:example.org', fetchFn });
    const cases = [
      { opts: { type: 'image/png' }, query: '' },
      { opts: { name: 'a b.png', type: 'image/png' }, query: '?filename=a+b.png' },
    ];
    for (const { opts, query } of cases) {
      fetchFn.mockClear();
      const answer = await uploadMedia(client, new Blob(['png'], { type: 'image/png' }), opts);
      expect(answer.content_uri).toBe('mxc://example.org/abc');
      const [url, init] = fetchFn.mock.calls[0] as [URL | string, RequestInit];
      expect(String(url)).toBe(`https://hs.example.org:8448/_matrix/media/v3/upload${query}`);
      expect(init.method).toBe('POST');
      expect(new Headers(init.headers).get('Content-Type')).toBe('image/png');
      expect(new Headers(init.headers).get('Authorization')).toBe('Bearer tok');
    }
    expect(xhrOpen).not.toHaveBeenCalled();
  });
});
