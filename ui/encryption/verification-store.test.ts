import { EventEmitter } from 'node:events';
import { beforeEach, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { CryptoEvent } from 'matrix-js-sdk/lib/crypto-api';

let sessionClient: unknown = null;
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient,
}));
const { checkOwnDeviceVerified, requestOwnUserVerification, subscribeVerificationRequests, useDeviceVerificationStore } =
  await import('./verification-store');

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
