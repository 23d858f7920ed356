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

// An Ed25519 seed and its public key (RFC 8032, test 1), unpadded base64.
const OWN_SEED = 'nWGxne/9WmC6hEr0kuwsxERJxWl7MmkZcDusAxyuf2A';
const OWN_PUBLIC = '11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo';
const masterKeys = (key: string) => ({ master_keys: { '@me:hs': { keys: { [`ed25519:${key}`]: key } } } });
type Upload = (makeRequest: (auth: Record<string, unknown> | null) => Promise<void>) => Promise<void>;

/** The engine's side of this device's private cross-signing keys: it holds them until `setAside`. */
function ownKeysEngine() {
  let held = true;
  const importSecretsBundle = vi.fn(async () => void (held = true));
  return {
    exportSecretsBundle: async () => ({
      cross_signing: { master_key: OWN_SEED, self_signing_key: 'SSK', user_signing_key: 'USK' },
      backup: { algorithm: 'm.megolm_backup.v1.curve25519-aes-sha2', key: 'BACKUP', backup_version: '1' },
    }),
    getCrossSigningStatus: async () => ({ privateKeysCachedLocally: { masterKey: held, selfSigningKey: held, userSigningKey: held } }),
    importSecretsBundle,
    setAside: () => void (held = false),
  };
}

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
  const client = fakeClient({ userHasCrossSigningKeys: async () => true, requestOwnUserVerification: () => Promise.reject(new Error('offline')) });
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
    let uploaded = false;
    const downloadKeysForUsers = vi.fn(async () => (uploaded ? masterKeys(OWN_PUBLIC) : {}));
    const client = fakeClient({
      ...ownKeysEngine(),
      bootstrapCrossSigning: ({ authUploadDeviceSigningKeys }: { authUploadDeviceSigningKeys: Upload }) =>
        new Promise<void>((resolve, reject) => {
          finish = (err) => (err ? reject(err) : resolve(authUploadDeviceSigningKeys(async () => void (uploaded = true))));
        }),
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
  test.each([
    ['holds this device’s key, and so does the engine: kept, this device verified', OWN_PUBLIC, false, 'kept', true],
    [
      'holds this device’s key, which the engine set aside after seeing the other upload first: given back to the engine, this device verified',
      OWN_PUBLIC,
      true,
      'given back',
      true,
    ],
    ['holds the other device’s key: this device drops its own, the account counts as set up', 'THEIRS', false, 'dropped', false],
    ['cannot be asked, and the engine set the keys aside: given back, not yet verified', null, true, 'given back', false],
  ] as const)('after the upload the server %s', async (_, onServer, setAside, keys, verified) => {
    let uploaded = false;
    const userHasCrossSigningKeys = vi.fn(async () => true);
    const engine = ownKeysEngine();
    const client = fakeClient({
      ...engine,
      bootstrapCrossSigning: async ({ authUploadDeviceSigningKeys }: { authUploadDeviceSigningKeys: Upload }) =>
        authUploadDeviceSigningKeys(async () => {
          uploaded = true;
          if (setAside) engine.setAside();
        }),
      userHasCrossSigningKeys,
      getDeviceVerificationStatus: async () => status(verified),
    });
    Object.assign(client, {
      downloadKeysForUsers: async () => {
        if (!uploaded) return {};
        if (onServer === null) throw Object.assign(new Error('Failed to fetch'), { name: 'ConnectionError' });
        return masterKeys(onServer);
      },
    });
    sessionClient = client;
    await setUpCrossSigning(client);
    expect(uploaded).toBe(true);
    // Only the cross-signing keys go back, nothing else the export held.
    expect(engine.importSecretsBundle.mock.calls).toEqual(
      keys === 'given back' ? [[{ cross_signing: { master_key: OWN_SEED, self_signing_key: 'SSK', user_signing_key: 'USK' } }]] : [],
    );
    // The engine learns the server's keys (and drops its own when they differ).
    expect(userHasCrossSigningKeys.mock.calls).toEqual(keys === 'kept' || onServer === null ? [] : [['@me:hs', true]]);
    expect(useCrossSigningAuthStore.getState().notice).toBeNull();
    expect(useDeviceVerificationStore.getState()).toMatchObject({ deviceVerified: verified, identityMissing: false });
  });

  test('without the engine’s export it cannot be told whose keys the server kept: nothing is dropped until the engine learns the server’s keys', async () => {
    const userHasCrossSigningKeys = vi.fn(async () => true);
    let uploaded = false;
    const client = fakeClient({
      bootstrapCrossSigning: async ({ authUploadDeviceSigningKeys }: { authUploadDeviceSigningKeys: Upload }) =>
        authUploadDeviceSigningKeys(async () => void (uploaded = true)),
      userHasCrossSigningKeys,
      getDeviceVerificationStatus: async () => status(true),
    });
    Object.assign(client, { downloadKeysForUsers: async () => (uploaded ? masterKeys('ANY') : {}) });
    sessionClient = client;
    await setUpCrossSigning(client);
    expect(userHasCrossSigningKeys.mock.calls).toEqual([['@me:hs', true]]);
    expect(useDeviceVerificationStore.getState()).toMatchObject({ deviceVerified: true, identityMissing: false });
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
