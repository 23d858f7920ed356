// Against the real encryption engine: what a verification leaves behind
// holds the engine's store open, which must not keep the sign-out from
// deleting its database nor the next sign-in waiting on it.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { CryptoEvent, VerificationPhase, VerifierEvent, type ShowSasCallbacks, type VerificationRequest } from 'matrix-js-sdk/lib/crypto-api';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { Peer, waitFor } from '../../testing/peer/peer';
import { destroyMatrixClient, initMatrixClient } from './matrix-client';
import { clearAllDatabases } from './local-databases';

const names = async () => (await indexedDB.databases()).map((d) => d.name).sort();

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
