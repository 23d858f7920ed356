import { afterEach, describe, expect, test, vi } from 'vitest';

// The host module resolves only when the test lets it, as on a slow start.
let release: () => void = () => {};
const hostFetch = vi.fn(async () => new Response('from the host'));
vi.mock('../shell/host/host-bridge', () => ({ isHost: () => true }));
vi.mock('../shell/host/host-fetch', async () => {
  await new Promise<void>((r) => (release = r));
  return { getHostFetch: () => hostFetch };
});

describe('the session transport in the desktop host', () => {
  afterEach(() => vi.unstubAllGlobals());

  test('a request made before the host HTTP module has loaded waits for it and never uses the page fetch', async () => {
    const pageFetch = vi.fn(async () => new Response('from the page'));
    vi.stubGlobal('fetch', pageFetch);
    const { getHttpFetch } = await import('./http-fetch');
    const early = getHttpFetch();
    const answer = early('https://hs.example/_matrix/client/versions');
    await new Promise((r) => setTimeout(r, 20));
    expect(hostFetch).not.toHaveBeenCalled();
    release();
    expect(await (await answer).text()).toBe('from the host');
    expect(getHttpFetch()).toBe(hostFetch);
    expect(pageFetch).not.toHaveBeenCalled();
  });
});
