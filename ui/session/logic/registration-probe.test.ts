import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { createProbeScheduler, probeRegistration, type ProbeOutcome } from './registration-probe';
import { HTTPS_ONLY_TEXT } from './homeserver';
import { CHECK_TIME_LIMIT_MS } from './time-limit';

const VERSIONS = '{"versions":["v1.11"]}';
const pathOf = (input: Parameters<typeof fetch>[0]) => new URL(String(input)).pathname;
// A homeserver whose versions answer is `versions` and whose registration endpoint answers `body`.
const answer = (status: number, body: string, versions: [number, string] = [200, VERSIONS]) =>
  vi
    .fn<typeof fetch>()
    .mockImplementation(async (input) =>
      pathOf(input) === '/_matrix/client/versions' ? new Response(versions[1], { status: versions[0] }) : new Response(body, { status }),
    );

test.each([
  ['200', answer(200, '{}'), 'available'],
  ['401 with flows', answer(401, '{"session":"s","flows":[{"stages":["m.login.dummy"]}]}'), 'available'],
  ['403 disabled', answer(403, '{"errcode":"M_FORBIDDEN","error":"Registration has been disabled"}'), 'disabled'],
  ['403 other', answer(403, '{"error":"Forbidden"}'), 'unsupported'],
  ['404 with JSON', answer(404, '{"errcode":"M_UNRECOGNIZED","error":"Unrecognized request"}'), 'unsupported'],
])('probe answer %s → %s', async (_name, fetchFn, status) => {
  expect((await probeRegistration(fetchFn, 'https://hs.test/', 'hs.test')).status).toBe(status);
  expect(fetchFn).toHaveBeenCalledWith('https://hs.test/_matrix/client/versions', expect.objectContaining({ method: 'GET' }));
  expect(fetchFn).toHaveBeenCalledWith(
    'https://hs.test/_matrix/client/v3/register',
    expect.objectContaining({
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{}',
    }),
  );
});

// A web server that is not a homeserver never counts as one that offers registration.
test.each([
  ['its page for every path', answer(200, '<!doctype html><p>Welcome', [200, '<!doctype html><p>Welcome'])],
  ['a 404 page for the versions', answer(405, '', [404, '<html>Not Found</html>'])],
  ['JSON without versions', answer(200, '{}', [200, '{"status":"ok"}'])],
  ['a page for the registration only', answer(200, '<html>', [200, VERSIONS])],
])('a plain web server (%s) is "not a Matrix homeserver"', async (_name, fetchFn) => {
  expect(await probeRegistration(fetchFn, 'https://web.test', 'web.test')).toEqual({
    status: 'error',
    message: { key: 'login.notMatrixHomeserver' },
  });
});

test.each([
  ['of the versions', vi.fn<typeof fetch>().mockRejectedValue(new TypeError('Failed to fetch'))],
  [
    'of the registration',
    answer(200, '').mockImplementation(async (input) => {
      if (pathOf(input) === '/_matrix/client/versions') return new Response(VERSIONS);
      throw new TypeError('Failed to fetch');
    }),
  ],
])('a network failure %s cannot probe', async (_name, fetchFn) => {
  expect(await probeRegistration(fetchFn, 'https://hs.test', 'hs.test')).toEqual({ status: 'error', message: { key: 'login.errorProbing' } });
});

test('an empty host name is an error without a request', async () => {
  const fetchFn = vi.fn<typeof fetch>();
  expect(await probeRegistration(fetchFn, '', '')).toEqual({ status: 'error', message: { key: 'login.invalidHomeserver' } });
  expect(fetchFn).not.toHaveBeenCalled();
});

test.each([
  ['http://hs.test', 'hs.test'],
  ['hs.test', 'hs.test'],
  ['ftp://hs.test', 'hs.test'],
])('https only: %j is refused with the fixed text and no request', async (field, host) => {
  const fetchFn = answer(200, '{}');
  expect(await probeRegistration(fetchFn, field, host, { httpsOnly: true })).toEqual({ status: 'error', message: { text: HTTPS_ONLY_TEXT } });
  expect(fetchFn).not.toHaveBeenCalled();
});

test('without the https-only rule an http homeserver is probed', async () => {
  const fetchFn = answer(401, '{}');
  expect((await probeRegistration(fetchFn, 'http://127.0.0.1:8008', '127.0.0.1')).status).toBe('available');
  expect(fetchFn).toHaveBeenCalledWith('http://127.0.0.1:8008/_matrix/client/v3/register', expect.anything());
});

describe('probe scheduling', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  test('one probe 500 ms after the last change; an answer for an earlier field is dropped', async () => {
    const outcomes: ProbeOutcome[] = [];
    const pending = new Map<string, (o: ProbeOutcome) => void>();
    const run = vi.fn((field: string) => new Promise<ProbeOutcome>((resolve) => pending.set(field, resolve)));
    const probe = createProbeScheduler({ run, onChecking: () => {}, onOutcome: (o) => outcomes.push(o) });

    for (const field of ['h', 'hs', 'hs.one']) {
      probe.schedule(field, field);
      await vi.advanceTimersByTimeAsync(200);
    }
    expect(run).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(300);
    expect(run.mock.calls.map((c) => c[0])).toEqual(['hs.one']);

    probe.schedule('hs.two', 'hs.two');
    await vi.advanceTimersByTimeAsync(500);
    pending.get('hs.one')!({ status: 'available', message: { key: 'login.supportsRegistration' } });
    pending.get('hs.two')!({ status: 'disabled', message: { key: 'login.registrationDisabled' } });
    await vi.advanceTimersByTimeAsync(0);
    expect(outcomes.map((o) => o.status)).toEqual(['disabled']);

    probe.dispose();
  });

  test('a later field cancels the probe still running', async () => {
    const signals = new Map<string, AbortSignal>();
    const run = vi.fn((field: string, _host: string, signal: AbortSignal) => {
      signals.set(field, signal);
      return new Promise<ProbeOutcome>(() => {});
    });
    const probe = createProbeScheduler({ run, onChecking: () => {}, onOutcome: () => {} });
    probe.schedule('silent.test', 'silent.test');
    await vi.advanceTimersByTimeAsync(500);
    expect(signals.get('silent.test')?.aborted).toBe(false);
    probe.schedule('hs.test', 'hs.test');
    expect(signals.get('silent.test')?.aborted).toBe(true);
    probe.dispose();
  });

  test.each([
    ['its versions', '/_matrix/client/versions'],
    ['its registration endpoint', '/_matrix/client/v3/register'],
  ])('a server that never answers %s ends the probe at the limit, with the request aborted', async (_name, silentPath) => {
    const fetchFn = vi.fn<typeof fetch>().mockImplementation(
      (input, init) =>
        new Promise((resolve, reject) => {
          if (pathOf(input) !== silentPath) return resolve(new Response(VERSIONS));
          init?.signal?.addEventListener('abort', () => reject(init.signal!.reason));
        }),
    );
    let outcome: ProbeOutcome | undefined;
    void probeRegistration(fetchFn, 'https://hs.test', 'hs.test').then((o) => (outcome = o));
    await vi.advanceTimersByTimeAsync(CHECK_TIME_LIMIT_MS - 1);
    expect(outcome).toBeUndefined();
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toEqual({ status: 'error', message: { key: 'login.homeserverNoAnswer' } });
    const call = fetchFn.mock.calls.find(([input]) => pathOf(input) === silentPath);
    expect(call?.[1]?.signal?.aborted).toBe(true);
  });
});
