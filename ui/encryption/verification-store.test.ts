import { EventEmitter } from 'node:events';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { CryptoEvent } from 'matrix-js-sdk/lib/crypto-api';

let sessionClient: unknown = null;
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient,
}));
const { checkOwnDeviceVerified, requestOwnUserVerification, setUpCrossSigning, subscribeVerificationRequests, useDeviceVerificationStore } =
  await import('./verification-store');
const { useCrossSigningAuthStore } = await import('./cross-signing-auth');

interface FakeStatus {
  isVerified(): boolean;
  crossSigningVerified: boolean;
}

function fakeClient(crypto: Record<string, unknown> | null = {}): MatrixClient & EventEmitter {
  const c = new EventEmitter() as unknown as MatrixClient & EventEmitter;
  Object.assign(c, { getCrypto: () => crypto ?? undefined, getUserId: () => '@me:hs', getDeviceId: () => 'DEV' });
  return c;
}
const status = (crossSigned: boolean): FakeStatus => ({ isVerified: () => true, crossSigningVerified: crossSigned });

beforeEach(() => useDeviceVerificationStore.getState().resetState());

test.each([
  ['no encryption', null, false],
  ['no status', { getDeviceVerificationStatus: async () => null }, false],
  ['trusted locally only', { getDeviceVerificationStatus: async () => status(false) }, false],
  ['cross-signed', { getDeviceVerificationStatus: async () => status(true) }, true],
  ['an engine failure', { getDeviceVerificationStatus: async () => Promise.reject(new Error('x')) }, false],
])('the check with %s answers %s', async (_, crypto, want) => {
  const client = fakeClient(crypto);
  sessionClient = client;
  expect(await checkOwnDeviceVerified(client)).toBe(want);
  expect(useDeviceVerificationStore.getState().deviceVerified).toBe(want);
});

test('a check answering after its client was replaced writes nothing', async () => {
  let answer!: (s: FakeStatus) => void;
  const old = fakeClient({ getDeviceVerificationStatus: () => new Promise((r) => (answer = r)) });
  sessionClient = old;
  const pending = checkOwnDeviceVerified(old);
  sessionClient = fakeClient();
  answer(status(true));
  expect(await pending).toBe(true);
  expect(useDeviceVerificationStore.getState().deviceVerified).toBeNull();
});

test('a failed request logs and leaves the store unchanged', async () => {
  const err = vi.spyOn(console, 'error').mockImplementation(() => {});
  const client = fakeClient({ requestOwnUserVerification: () => Promise.reject(new Error('offline')) });
  expect(await requestOwnUserVerification(client)).toBeNull();
  expect(err).toHaveBeenCalledWith('requestOwnUserVerification failed:', expect.any(Error));
  expect(useDeviceVerificationStore.getState().activeRequest).toBeNull();
  err.mockRestore();
});

test('a second client takes the subscription over; the old unsubscribe does not disturb it', () => {
  const first = fakeClient();
  const second = fakeClient();
  const offFirst = subscribeVerificationRequests(first);
  subscribeVerificationRequests(second);
  expect(first.listenerCount(CryptoEvent.VerificationRequestReceived)).toBe(0);
  offFirst();
  const request = { transactionId: 't1' };
  second.emit(CryptoEvent.VerificationRequestReceived, request);
  second.emit(CryptoEvent.VerificationRequestReceived, { transactionId: 't1' });
  expect(useDeviceVerificationStore.getState().incomingRequests).toEqual([request]);
  expect(subscribeVerificationRequests(fakeClient(null))()).toBeUndefined();
});

// A setup of cross-signing waits in its bootstrap, for the password perhaps for
// hours, while every sync pass runs the check: the server cannot hold the new
// keys before the bootstrap has uploaded them.
describe('the check while a cross-signing setup is under way', () => {
  function settingUpClient(crossSigned: boolean) {
    let finish: ((err?: Error) => void) | undefined;
    const downloadKeysForUsers = vi.fn(async () => ({}));
    const client = fakeClient({
      bootstrapCrossSigning: () => new Promise<void>((resolve, reject) => (finish = (err) => (err ? reject(err) : resolve()))),
      getDeviceVerificationStatus: async () => status(crossSigned),
    });
    Object.assign(client, { downloadKeysForUsers });
    sessionClient = client;
    return { client, downloadKeysForUsers, started: () => finish !== undefined, finish: (err?: Error) => finish!(err) };
  }

  test('answers not verified without asking the server; the finished setup checks once more', async () => {
    const { client, downloadKeysForUsers, started, finish } = settingUpClient(true);
    const setup = setUpCrossSigning(client);
    await vi.waitFor(() => expect(started()).toBe(true));
    for (let pass = 0; pass < 3; pass++) expect(await checkOwnDeviceVerified(client)).toBe(false);
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(1);
    finish();
    await setup;
    expect(useDeviceVerificationStore.getState().deviceVerified).toBe(true);
    // Once more after the upload: whose master key the server kept.
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(2);
  });

  test('after a setup that failed, the check asks the server again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { client, downloadKeysForUsers, started, finish } = settingUpClient(true);
    const setup = setUpCrossSigning(client);
    await vi.waitFor(() => expect(started()).toBe(true));
    finish(new Error('refused'));
    await setup;
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(2);
    expect(await checkOwnDeviceVerified(client)).toBe(false);
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(3);
    warn.mockRestore();
  });
});

test('another device publishes the keys while this one waits for the password: nothing is uploaded, nothing failed, the engine learns the keys', async () => {
  let serverKeys = false;
  const uploads: unknown[] = [];
  const makeRequest = async (auth: Record<string, unknown> | null) => {
    if (!auth) throw Object.assign(new Error('401'), { httpStatus: 401, data: { flows: [{ stages: ['m.login.password'] }], session: 'S' } });
    uploads.push(auth);
  };
  const userHasCrossSigningKeys = vi.fn(async () => true);
  const client = fakeClient({
    bootstrapCrossSigning: async ({ authUploadDeviceSigningKeys }: { authUploadDeviceSigningKeys: (r: typeof makeRequest) => Promise<void> }) =>
      authUploadDeviceSigningKeys(makeRequest),
    userHasCrossSigningKeys,
    getDeviceVerificationStatus: async () => status(false),
  });
  Object.assign(client, {
    downloadKeysForUsers: async () => (serverKeys ? { master_keys: { '@me:hs': { keys: { 'ed25519:M': 'M' } } } } : {}),
  });
  sessionClient = client;
  const setup = setUpCrossSigning(client);
  await vi.waitFor(() => expect(useCrossSigningAuthStore.getState().prompt).not.toBeNull());
  // Meanwhile no other device could verify this one.
  expect(useDeviceVerificationStore.getState().identityMissing).toBe(true);
  serverKeys = true;
  useCrossSigningAuthStore.getState().submit('pw');
  await setup;
  expect(uploads).toEqual([]);
  expect(useCrossSigningAuthStore.getState()).toMatchObject({ prompt: null, notice: null });
  expect(userHasCrossSigningKeys).toHaveBeenCalledWith('@me:hs', true);
  expect(useDeviceVerificationStore.getState()).toMatchObject({ deviceVerified: false, identityMissing: false });
});

describe('two devices set up cross-signing at the same moment', () => {
  const master = (key: string) => ({ master_keys: { '@me:hs': { keys: { [`ed25519:${key}`]: key } } } });

  test.each([
    ['holds this device’s key: kept, this device verified', 'MINE', false, true],
    ['holds the other device’s key: this device drops its own, the account counts as set up', 'THEIRS', true, false],
  ])('after the upload the server %s', async (_, onServer, learns, verified) => {
    let uploaded = false;
    const userHasCrossSigningKeys = vi.fn(async () => true);
    const client = fakeClient({
      bootstrapCrossSigning: async ({ authUploadDeviceSigningKeys }: { authUploadDeviceSigningKeys: (r: () => Promise<void>) => Promise<void> }) =>
        authUploadDeviceSigningKeys(async () => void (uploaded = true)),
      getCrossSigningKeyId: async () => 'MINE',
      userHasCrossSigningKeys,
      getDeviceVerificationStatus: async () => status(!userHasCrossSigningKeys.mock.calls.length),
    });
    Object.assign(client, { downloadKeysForUsers: async () => (uploaded ? master(onServer) : {}) });
    sessionClient = client;
    await setUpCrossSigning(client);
    expect(uploaded).toBe(true);
    expect(userHasCrossSigningKeys.mock.calls).toEqual(learns ? [['@me:hs', true]] : []);
    expect(useCrossSigningAuthStore.getState().notice).toBeNull();
    expect(useDeviceVerificationStore.getState()).toMatchObject({ deviceVerified: verified, identityMissing: false });
  });
});

describe('a setup whose requests do not reach the server', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  const unreachable = () => Object.assign(new Error('fetch failed: Failed to fetch'), { name: 'ConnectionError' });

  function unreachableClient(failures: number) {
    let calls = 0;
    const downloadKeysForUsers = vi.fn(async () => {
      if (++calls <= failures) throw unreachable();
      return { master_keys: { '@me:hs': { keys: { 'ed25519:M': 'M' } } } };
    });
    const client = fakeClient({ getDeviceVerificationStatus: async () => status(false) });
    Object.assign(client, { downloadKeysForUsers });
    sessionClient = client;
    return { client, downloadKeysForUsers };
  }

  test('shows no failure and asks again after a growing wait until the server answers', async () => {
    useCrossSigningAuthStore.getState().resetState();
    const { client, downloadKeysForUsers } = unreachableClient(2);
    const setup = setUpCrossSigning(client);
    await vi.waitFor(() => expect(downloadKeysForUsers).toHaveBeenCalledTimes(1));
    await vi.advanceTimersByTimeAsync(1_999);
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(4_000);
    await setup;
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(3);
    expect(useCrossSigningAuthStore.getState().notice).toBeNull();
  });

  test("stops once the client is no longer the session's; the user's Try again ends the earlier wait", async () => {
    const { client, downloadKeysForUsers } = unreachableClient(Infinity);
    const waiting = setUpCrossSigning(client);
    await vi.waitFor(() => expect(downloadKeysForUsers).toHaveBeenCalledTimes(1));
    await vi.advanceTimersByTimeAsync(0);
    const tryAgain = setUpCrossSigning(client);
    await waiting;
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(2);
    sessionClient = null;
    await vi.advanceTimersByTimeAsync(120_000);
    await tryAgain;
    expect(downloadKeysForUsers).toHaveBeenCalledTimes(2);
    expect(useCrossSigningAuthStore.getState().notice).toBeNull();
  });
});
