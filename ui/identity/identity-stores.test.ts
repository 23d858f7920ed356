import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

let userId: string | null = '@anna:example.org';
vi.mock('./config', () => ({ identityServiceBase: () => 'https://verify.test' }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => ({ getUserId: () => userId }),
}));

const { useIdentityVerificationStore } = await import('./identity-verification-store');
const { useStaffStore } = await import('./staff-store');
const { REQUEST_TIMEOUT_MS } = await import('./identity-service');

type Reply = { status?: number; body?: string } | 'network' | 'hang';
let replies: Reply[] = [];
const requests: { url: string; init: RequestInit }[] = [];

function hangUntilAborted(init: RequestInit): Promise<Response> {
  return new Promise((_, reject) => init.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError'))));
}

beforeEach(() => {
  userId = '@anna:example.org';
  replies = [];
  requests.length = 0;
  vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
    requests.push({ url, init });
    const reply = replies.shift() ?? { status: 404, body: 'Not Found' };
    if (reply === 'network') return Promise.reject(new TypeError('Failed to fetch'));
    if (reply === 'hang') return hangUntilAborted(init);
    return Promise.resolve(new Response(reply.body ?? '', { status: reply.status ?? 200 }));
  });
  useIdentityVerificationStore.getState().resetState();
  useStaffStore.getState().resetState();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const json = (body: unknown, status = 200) => ({ status, body: JSON.stringify(body) });
const photo = (name: string) => new File([new Uint8Array([1, 2, 3])], name, { type: 'image/png' });

describe('IdentityVerificationStore', () => {
  test('the status is asked with cookies at the encoded path', async () => {
    replies = [json({ isVerified: true, logoUrl: 'https://logo.test/l.png', pendingRequest: null })];
    await useIdentityVerificationStore.getState().fetchVerificationStatus();
    expect(requests[0].url).toBe('https://verify.test/api/verification/status/%40anna%3Aexample.org');
    expect(requests[0].init.credentials).toBe('include');
    expect(useIdentityVerificationStore.getState()).toMatchObject({
      verification: { isVerified: true, logoUrl: 'https://logo.test/l.png', pendingRequest: null },
      loading: false,
      error: null,
    });
  });

  test.each([
    ['a server error', { status: 500, body: '{"error":"x"}' }, 'Konnte Verifizierungsstatus nicht laden'],
    ['not found', { status: 404, body: '<html>Not Found</html>' }, 'Konnte Verifizierungsstatus nicht laden'],
    ['HTML instead of JSON', { status: 200, body: '<!doctype html><p>hi' }, 'Ungültige Antwort vom Verifizierungsserver'],
    ['JSON that is no object', { status: 200, body: '"ok"' }, 'Ungültige Antwort vom Verifizierungsserver'],
    ['a network failure', 'network', 'Netzwerkfehler beim Laden des Verifizierungsstatus'],
  ] as const)('%s keeps the previous status and says why', async (_, reply, error) => {
    const previous = { isVerified: false, logoUrl: null, pendingRequest: null };
    replies = [json(previous), reply];
    await useIdentityVerificationStore.getState().fetchVerificationStatus();
    await useIdentityVerificationStore.getState().fetchVerificationStatus();
    expect(useIdentityVerificationStore.getState()).toMatchObject({ verification: previous, loading: false, error });
  });

  test('a request that never answers ends loading with the network text', async () => {
    vi.useFakeTimers();
    replies = ['hang'];
    const done = useIdentityVerificationStore.getState().fetchVerificationStatus();
    expect(useIdentityVerificationStore.getState().loading).toBe(true);
    await vi.advanceTimersByTimeAsync(REQUEST_TIMEOUT_MS);
    await done;
    expect(useIdentityVerificationStore.getState()).toMatchObject({ loading: false, error: 'Netzwerkfehler beim Laden des Verifizierungsstatus' });
  });

  test('without a user nothing is asked', async () => {
    userId = null;
    await useIdentityVerificationStore.getState().fetchVerificationStatus();
    expect(await useIdentityVerificationStore.getState().submitVerification(photo('a.png'), photo('b.png'))).toEqual({
      success: false,
      error: 'Nicht eingeloggt',
    });
    expect(requests).toHaveLength(0);
  });

  test('a submit posts the three fields in order and holds the new pending request', async () => {
    replies = [json({ id: 'r1', pin: '4711', pinExpiresAt: '2030-01-01T00:00:00Z' })];
    const result = await useIdentityVerificationStore.getState().submitVerification(photo('id.png'), photo('secret.png'));
    expect(result).toEqual({ success: true });
    const form = requests[0].init.body as FormData;
    expect(requests[0].url).toBe('https://verify.test/api/verification');
    expect(requests[0].init.method).toBe('POST');
    expect([...form.keys()]).toEqual(['matrixId', 'idPhoto', 'secretPhoto']);
    expect(form.get('matrixId')).toBe('@anna:example.org');
    expect(useIdentityVerificationStore.getState().verification).toMatchObject({
      isVerified: false,
      logoUrl: null,
      pendingRequest: { id: 'r1', pin: '4711', pinExpiresAt: '2030-01-01T00:00:00Z' },
    });
  });

  test.each([
    ['an error with a text', json({ error: 'Bild unlesbar' }, 400), 'Bild unlesbar'],
    ['an error with an empty text', json({ error: '' }, 500), 'Fehler beim Einreichen'],
    ['an HTML error page', { status: 502, body: '<html>Bad Gateway</html>' }, 'Fehler beim Einreichen'],
    ['a success that is not JSON', { status: 200, body: 'OK' }, 'Netzwerkfehler'],
    ['a network failure', 'network', 'Netzwerkfehler'],
  ] as const)('a submit answered with %s fails with its text', async (_, reply, error) => {
    replies = [reply];
    const result = await useIdentityVerificationStore.getState().submitVerification(photo('id.png'), photo('secret.png'));
    expect(result).toEqual({ success: false, error });
    expect(useIdentityVerificationStore.getState()).toMatchObject({ verification: null, loading: false, error });
  });

  test('an answer arriving after sign-out is dropped', async () => {
    let answer!: (r: Response) => void;
    vi.stubGlobal('fetch', () => new Promise<Response>((r) => (answer = r)));
    const done = useIdentityVerificationStore.getState().fetchVerificationStatus();
    useIdentityVerificationStore.getState().resetState();
    answer(new Response(JSON.stringify({ isVerified: true, logoUrl: null, pendingRequest: null })));
    await done;
    expect(useIdentityVerificationStore.getState()).toMatchObject({ verification: null, loading: false, error: null });
  });
});

describe('StaffStore', () => {
  test('a staff answer is kept and reused for five minutes', async () => {
    vi.useFakeTimers({ now: 1_000_000, toFake: ['Date'] });
    replies = [json({ isStaff: true, role: 'support', staffId: 's7' }), json({ isStaff: false })];
    await useStaffStore.getState().checkStaffStatus();
    expect(requests[0].url).toBe('https://verify.test/api/verification/check/%40anna%3Aexample.org');
    expect(requests[0].init.credentials).toBe('include');
    expect(useStaffStore.getState()).toMatchObject({ isStaff: true, staffRole: 'support', staffId: 's7', checkedAt: 1_000_000 });
    vi.setSystemTime(1_000_000 + 299_999);
    await useStaffStore.getState().checkStaffStatus();
    expect(requests).toHaveLength(1);
    vi.setSystemTime(1_000_000 + 300_000);
    await useStaffStore.getState().checkStaffStatus();
    expect(requests).toHaveLength(2);
    expect(useStaffStore.getState()).toMatchObject({ isStaff: false, staffRole: null, staffId: null });
  });

  test.each([
    ['a negative answer', json({ isStaff: false, role: 'admin' })],
    ['a server error', json({ isStaff: true }, 500)],
    ['HTML', { status: 200, body: '<html>' }],
    ['a network failure', 'network'],
  ] as const)('%s means not staff, and is reused too', async (_, reply) => {
    vi.useFakeTimers({ now: 5_000_000, toFake: ['Date'] });
    replies = [reply];
    await useStaffStore.getState().checkStaffStatus();
    expect(useStaffStore.getState()).toMatchObject({ isStaff: false, staffRole: null, staffId: null, checkedAt: 5_000_000 });
    vi.setSystemTime(5_000_000 + 299_999);
    await useStaffStore.getState().checkStaffStatus();
    expect(requests).toHaveLength(1);
  });

  test('sign-out forgets the answer, so the next user is asked again', async () => {
    replies = [json({ isStaff: true, role: 'admin', staffId: 's1' }), json({ isStaff: false })];
    await useStaffStore.getState().checkStaffStatus();
    useStaffStore.getState().resetState();
    expect(useStaffStore.getState()).toMatchObject({ isStaff: null, staffRole: null, staffId: null, checkedAt: 0 });
    userId = '@bert:example.org';
    await useStaffStore.getState().checkStaffStatus();
    expect(requests.map((r) => r.url.split('/').pop())).toEqual(['%40anna%3Aexample.org', '%40bert%3Aexample.org']);
    expect(useStaffStore.getState().isStaff).toBe(false);
  });
});
