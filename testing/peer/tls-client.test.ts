import { afterAll, beforeAll, expect, test } from 'vitest';
import { ClientEvent, createClient, SyncState } from 'matrix-js-sdk';
import { startHomeserver, type StartedHomeserver } from '../homeserver/index';
import { fetchWithCa } from '../tls/fetch-with-ca';
import { Peer } from './peer';

let hs: StartedHomeserver;

beforeAll(async () => {
  hs = await startHomeserver({ tls: true });
});
afterAll(() => hs.stop());

test("the SDK's own client reaches the PREPARED sync state over HTTPS with the test CA", async () => {
  const user = hs.seed.user({ username: 'tess' });
  const roomId = hs.seed.room({ creator: 'tess', name: 'Over TLS' });
  hs.seed.message(roomId, 'tess', 'hello over TLS');

  const client = createClient({
    baseUrl: hs.url,
    userId: user.userId,
    deviceId: user.deviceId,
    accessToken: user.accessToken,
    fetchFn: fetchWithCa(hs.ca!.caCert),
  });
  try {
    const prepared = new Promise<void>((resolve, reject) => {
      client.on(ClientEvent.Sync, (state, _prev, data) => {
        if (state === SyncState.Prepared) resolve();
        if (state === SyncState.Error) reject(data?.error ?? new Error('sync error'));
      });
    });
    await client.startClient({ initialSyncLimit: 5 });
    await prepared;
    const room = client.getRoom(roomId);
    expect(room?.name).toBe('Over TLS');
    expect(
      room
        ?.getLiveTimeline()
        .getEvents()
        .some((e) => e.getContent().body === 'hello over TLS'),
    ).toBe(true);
  } finally {
    client.stopClient();
  }
  expect(hs.requests.every((r) => r.status !== undefined && r.status < 500)).toBe(true);
});

test('a peer with Rust crypto starts over HTTPS too', async () => {
  const peer = await Peer.register({ baseUrl: hs.url, caCert: hs.ca!.caCert, username: 'uma', password: 'pw-uma' });
  try {
    expect(peer.client.getSyncState()).toMatch(/PREPARED|SYNCING/);
    const upload = await hs.waitForRequest({ method: 'POST', path: '/_matrix/client/v3/keys/upload' });
    expect(upload.status).toBe(200);
    expect((upload.body as any).device_keys.device_id).toBe(peer.deviceId);
  } finally {
    await peer.stop();
  }
});
