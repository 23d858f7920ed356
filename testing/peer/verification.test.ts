import { expect, test } from 'vitest';
import type { StartedHomeserver } from '../homeserver/index';
import { Peer, waitFor } from './peer';
import { usePeers } from './use-peers';

let hs: StartedHomeserver;
const track = usePeers((server) => (hs = server));

/** The signatures on a device's keys as the server hands them out. */
async function deviceSignatures(userId: string, deviceId: string, token: string): Promise<Record<string, string>> {
  const res = await fetch(`${hs.url}/_matrix/client/v3/keys/query`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ device_keys: { [userId]: [deviceId] } }),
  });
  const body = (await res.json()) as any;
  return body.device_keys[userId][deviceId].signatures[userId];
}

test('two devices of one user verify each other by SAS over to-device messages and end cross-signed', async () => {
  const first = await track(Peer.register({ baseUrl: hs.url, username: 'carol', password: 'pw-carol', name: 'carol-1' }));
  await first.bootstrapCrossSigning();
  const second = await track(Peer.login({ baseUrl: hs.url, user: 'carol', password: 'pw-carol', name: 'carol-2' }));
  expect(await first.isCrossSigned(second.userId, second.deviceId)).toBe(false);

  const outgoing = await second.requestOwnVerification();
  const incoming = await first.acceptVerification();
  const [emojiSecond, emojiFirst] = await Promise.all([second.verifyBySas(outgoing, { start: true }), first.verifyBySas(incoming, { start: false })]);
  expect(emojiFirst).toHaveLength(7);
  expect(emojiSecond).toEqual(emojiFirst);

  // Everything went through to-device messages.
  const toDevice = hs.requestsTo('PUT', '/_matrix/client/v3/sendToDevice/*/*').map((r) => r.path.split('/')[5]);
  expect(toDevice).toEqual(expect.arrayContaining(['m.key.verification.request', 'm.key.verification.start', 'm.key.verification.mac']));

  await waitFor('the new device signed by the self-signing key', async () => {
    const sigs = await deviceSignatures(second.userId, second.deviceId, first.client.getAccessToken() as string);
    return Object.keys(sigs).length === 2 || undefined;
  });
  await waitFor(
    'both sides see the new device cross-signed',
    async () => (await first.isCrossSigned(second.userId, second.deviceId)) && (await second.isCrossSigned(second.userId, second.deviceId)),
  );
  expect(await second.isCrossSigned(first.userId, first.deviceId)).toBe(true);
}, 30_000);

test('QR verification between two devices of one user', async () => {
  const first = await track(Peer.register({ baseUrl: hs.url, username: 'dave', password: 'pw-dave', name: 'dave-1' }));
  await first.bootstrapCrossSigning();
  const second = await track(Peer.login({ baseUrl: hs.url, user: 'dave', password: 'pw-dave', name: 'dave-2' }));

  const outgoing = await second.requestOwnVerification();
  const incoming = await first.acceptVerification();
  const { qr, done } = await first.showQrCode(incoming);
  await Promise.all([second.scanQrCode(outgoing, qr), done]);
  await waitFor('the scanned device cross-signed', () => first.isCrossSigned(second.userId, second.deviceId));
}, 30_000);
