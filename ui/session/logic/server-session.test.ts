import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { endServerSession, SERVER_LOGOUT_TIMEOUT_MS } from './server-session';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

test.each([
  ['200', 'ended', () => Promise.resolve(new Response('{}', { status: 200 }))],
  ['401 for a token that is already dead', 'refused', () => Promise.resolve(new Response('{"errcode":"M_UNKNOWN_TOKEN"}', { status: 401 }))],
  ['500', 'refused', () => Promise.resolve(new Response('oops', { status: 500 }))],
  ['no connection', 'unreachable', () => Promise.reject(new TypeError('Failed to fetch'))],
])('%s → %s; one POST to the logout endpoint with the token', async (_name, outcome, answer) => {
  const fetchFn = vi.fn<typeof fetch>().mockImplementation(answer);
  expect(await endServerSession(fetchFn, 'https://hs.test//', 'tok')).toBe(outcome);
  expect(fetchFn).toHaveBeenCalledTimes(1);
  const [url, init] = fetchFn.mock.calls[0];
  expect(url).toBe('https://hs.test/_matrix/client/v3/logout');
  expect(init).toMatchObject({ method: 'POST', headers: { Authorization: 'Bearer tok' } });
});

test('a server that does not answer is given up on at the bound, and the request is aborted', async () => {
  let signal: AbortSignal | undefined;
  const fetchFn = vi.fn<typeof fetch>().mockImplementation((_url, init) => {
    signal = init?.signal ?? undefined;
    return new Promise(() => {});
  });
  let result: string | undefined;
  void endServerSession(fetchFn, 'https://hs.test', 'tok').then((r) => (result = r));
  await vi.advanceTimersByTimeAsync(SERVER_LOGOUT_TIMEOUT_MS - 1);
  expect(result).toBeUndefined();
  await vi.advanceTimersByTimeAsync(1);
  expect(result).toBe('timed-out');
  expect(signal?.aborted).toBe(true);
});

test('the status decides at once, even when the body of the answer never ends', async () => {
  const fetchFn = vi.fn<typeof fetch>().mockResolvedValue(new Response(new ReadableStream({ start() {} }), { status: 200 }));
  expect(await endServerSession(fetchFn, 'https://hs.test', 'tok')).toBe('ended');
});
