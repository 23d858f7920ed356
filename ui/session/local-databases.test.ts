// The page's local databases: deletions that are blocked, queued or left
// behind, and against the real encryption engine what a verification leaves
// behind, which must not keep the sign-out from deleting its database nor
// the next sign-in waiting on it.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { CryptoEvent, VerificationPhase, VerifierEvent, type ShowSasCallbacks, type VerificationRequest } from 'matrix-js-sdk/lib/crypto-api';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { Peer, waitFor } from '../../testing/peer/peer';
import { destroyMatrixClient, initMatrixClient } from './matrix-client';
import { clearAllDatabases, DatabaseBlockedError, deleteLeftDatabases, PENDING_DELETIONS_KEY } from './local-databases';
import { stubLocalStorage } from './test-support/local-storage';

const names = async () => (await indexedDB.databases()).map((d) => d.name).sort();

describe('clearAllDatabases', () => {
  const deleted: string[] = [];
  function withoutListing(onDelete: (name: string, req: Record<string, unknown>) => void) {
    deleted.length = 0;
    vi.stubGlobal('indexedDB', {
      deleteDatabase(name: string) {
        deleted.push(name);
        const req: Record<string, unknown> = {};
        setTimeout(() => onDelete(name, req));
        return req;
      },
    });
  }
  afterEach(() => vi.unstubAllGlobals());

  test('without database listing it deletes the sync store and both encryption databases, ignoring failures', async () => {
    withoutListing((name, req) => (name.includes('meta') ? (req.onerror as () => void)() : (req.onsuccess as () => void)()));
    await expect(clearAllDatabases()).resolves.toBeUndefined();
    expect(deleted).toEqual(['matrix-js-sdk:vexlorin-matrix-store', 'matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk::matrix-sdk-crypto-meta']);
  });
});

describe('a deletion that does not complete', () => {
  let storage: Map<string, string>;
  const pending = () => JSON.parse(storage.get(PENDING_DELETIONS_KEY) ?? '[]') as string[];
  // A connection of someone else that stays open through the deletion (it ignores the request to close).
  const holdOpen = (name: string) =>
    new Promise<IDBDatabase>((resolve, reject) => {
      const req = indexedDB.open(name);
      req.onsuccess = () => resolve(req.result);
      req.onerror = () => reject(req.error);
    });
  beforeEach(() => {
    storage = stubLocalStorage();
    vi.stubGlobal('indexedDB', new IDBFactory());
  });
  afterEach(() => vi.unstubAllGlobals());

  test('is not done while the database is held open; it stays marked until it completes, once the holder has closed', async () => {
    const holder = await holdOpen('matrix-js-sdk::matrix-sdk-crypto');
    (await holdOpen('matrix-js-sdk:vexlorin-matrix-store')).close();
    await expect(clearAllDatabases({ waitMs: 50 })).rejects.toThrow(DatabaseBlockedError);
    expect(await names()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);
    expect(pending()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);

    holder.close();
    await vi.waitFor(async () => expect(await names()).toEqual([]));
    expect(storage.has(PENDING_DELETIONS_KEY)).toBe(false);
  });

  test('a deletion queued behind a blocked one is given up after the wait as well, and completes with it later', async () => {
    const holder = await holdOpen('matrix-js-sdk::matrix-sdk-crypto');
    await expect(clearAllDatabases({ waitMs: 50 })).rejects.toThrow(DatabaseBlockedError);
    // The next sign-in's clean-up: its deletion waits behind the first, which is never reported to it as blocked.
    await expect(clearAllDatabases({ waitMs: 200 })).rejects.toThrow(DatabaseBlockedError);
    expect(pending()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);
    holder.close();
    await vi.waitFor(async () => expect(await names()).toEqual([]));
    expect(storage.has(PENDING_DELETIONS_KEY)).toBe(false);
  });

  test.each([
    ['the desktop app', false, ['matrix-js-sdk:vexlorin-matrix-store']],
    ['a browser', true, []],
  ])('left marked when the program quits: %s deletes it at the next start', async (_name, everything, left) => {
    for (const name of ['matrix-js-sdk::matrix-sdk-crypto', 'matrix-js-sdk:vexlorin-matrix-store']) (await holdOpen(name)).close();
    storage.set(PENDING_DELETIONS_KEY, JSON.stringify(['matrix-js-sdk::matrix-sdk-crypto']));
    await deleteLeftDatabases({ everything });
    expect(await names()).toEqual(left);
    expect(storage.has(PENDING_DELETIONS_KEY)).toBe(false);
  });

  test('still held at the start: the start goes on after the wait, and the mark stays', async () => {
    const holder = await holdOpen('matrix-js-sdk::matrix-sdk-crypto');
    storage.set(PENDING_DELETIONS_KEY, JSON.stringify(['matrix-js-sdk::matrix-sdk-crypto']));
    await expect(deleteLeftDatabases({ waitMs: 50 })).resolves.toBeUndefined();
    expect(pending()).toEqual(['matrix-js-sdk::matrix-sdk-crypto']);
    holder.close();
    await vi.waitFor(async () => expect(await names()).toEqual([]));
  });
});

describe('the databases of a session that verified a device', () => {
  const hs = useHomeserver();
  const peers: Peer[] = [];
  afterEach(async () => {
    await destroyMatrixClient();
    for (const p of peers.splice(0)) await p.stop();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });

  async function login(user: string, password: string): Promise<{ userId: string; accessToken: string; deviceId: string }> {
    const res = await fetch(`${hs().url}/_matrix/client/v3/login`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ type: 'm.login.password', identifier: { type: 'm.id.user', user }, password }),
    });
    const body = (await res.json()) as { user_id: string; access_token: string; device_id: string };
    return { userId: body.user_id, accessToken: body.access_token, deviceId: body.device_id };
  }

  // Signs a new device of the user in as the desktop app does, its stores in IndexedDB.
  async function signIn(user: string, password: string) {
    const s = await login(user, password);
    return initMatrixClient(hs().url, s.accessToken, s.userId, s.deviceId, { storeKey: new Uint8Array(32).fill(3) });
  }

  test('a sign-out right after an emoji verification deletes the encryption database, and the next sign-in is not held up', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const other = await Peer.register({ baseUrl: hs().url, username: 'verifier', password: 'pw-verifier', name: 'other' });
    peers.push(other);
    await other.bootstrapCrossSigning();
    // The page's databases, apart from the other device's.
    vi.stubGlobal('indexedDB', new IDBFactory());
    const client = await signIn('verifier', 'pw-verifier');
    await waitFor('the other device knows this one', async () =>
      (await other.crypto.getUserDeviceInfo([other.userId], true)).get(other.userId)?.has(client.getDeviceId()!),
    );

    // The other device asks; this one accepts and compares the emoji. The
    // request stays referenced, as the dialog's does until it is collected.
    const received = new Promise<VerificationRequest>((resolve) => client.on(CryptoEvent.VerificationRequestReceived, resolve));
    const outgoing = await other.requestOwnVerification();
    const incoming = await received;
    await incoming.accept();
    const theirs = other.verifyBySas(outgoing, { start: true });
    const verifier = await waitFor('a verifier', () => incoming.verifier);
    const confirm = (sas: ShowSasCallbacks) => void sas.confirm();
    verifier.on(VerifierEvent.ShowSas, confirm);
    const shown = verifier.getShowSasCallbacks();
    if (shown) confirm(shown);
    await verifier.verify();
    await theirs;

    // The sign-out.
    await destroyMatrixClient();
    await expect(clearAllDatabases({ waitMs: 5_000 })).resolves.toBeUndefined();
    expect(await names()).toEqual([]);

    // The next sign-in: its clean-up and its client's start.
    const started = Date.now();
    await clearAllDatabases();
    const next = await signIn('verifier', 'pw-verifier');
    expect(Date.now() - started).toBeLessThan(10_000);
    // Its encryption engine works on a store of its own.
    expect((await next.getCrypto()!.getOwnDeviceKeys()).ed25519).toBeTruthy();
    expect(await names()).toEqual([
      'matrix-js-sdk::matrix-sdk-crypto',
      'matrix-js-sdk::matrix-sdk-crypto-meta',
      'matrix-js-sdk:vexlorin-matrix-store',
    ]);
    expect(incoming.phase).toBe(VerificationPhase.Done);
  }, 90_000);
});
