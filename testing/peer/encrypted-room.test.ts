import { expect, test } from 'vitest';
import type { StartedHomeserver } from '../homeserver/index';
import { Peer, waitFor } from './peer';
import { usePeers } from './use-peers';

let hs: StartedHomeserver;
const track = usePeers((server) => (hs = server));

test('two peers talk in an encrypted room and a third device restores the keys from backup', async () => {
  const alice = await track(Peer.register({ baseUrl: hs.url, username: 'alice', password: 'pw-alice', name: 'alice' }));
  const bob = await track(Peer.register({ baseUrl: hs.url, username: 'bob', password: 'pw-bob', name: 'bob' }));
  const { recoveryKey } = await alice.bootstrapSecurity();
  expect(await alice.backupVersion()).toBe('1');

  const roomId = await alice.createRoom({ name: 'Secret', encrypted: true, invite: [bob.userId] });
  await bob.waitForRoom(roomId, 'invite');
  await bob.join(roomId);
  await alice.waitForMember(roomId, bob.userId);

  await alice.sendText(roomId, 'hello bob');
  expect((await bob.waitForMessage(roomId, 'hello bob')).isEncrypted()).toBe(true);
  await bob.sendText(roomId, 'hello alice');
  await alice.waitForMessage(roomId, 'hello alice');

  // On the wire the server saw ciphertext only.
  const sent = hs.requestsTo('PUT', `/_matrix/client/v3/rooms/${roomId}/send/*/*`);
  expect(sent.length).toBe(2);
  expect(sent.every((r) => r.path.includes('/send/m.room.encrypted/'))).toBe(true);
  expect(JSON.stringify(sent.map((r) => r.body))).not.toContain('hello');

  // Alice's device backs up the room keys of both messages; they may go up in one request or in several.
  await waitFor(
    'the room keys of both messages in the backup',
    () => {
      const sessions = new Set<string>();
      for (const r of hs.requestsTo('PUT', '/_matrix/client/v3/room_keys/keys')) {
        const rooms = (r.body as { rooms?: Record<string, { sessions?: Record<string, unknown> }> })?.rooms ?? {};
        for (const id of Object.keys(rooms[roomId]?.sessions ?? {})) sessions.add(id);
      }
      return sessions.size >= 2;
    },
    20_000,
  );

  const third = await track(Peer.login({ baseUrl: hs.url, user: 'alice', password: 'pw-alice', name: 'alice-3' }));
  await third.waitForRoom(roomId);
  const before = await third.timeline(roomId);
  expect(before.find((e) => e.getContent().body === 'hello bob')).toBeUndefined();

  const restored = await third.restoreFromRecoveryKey(recoveryKey);
  expect(restored.imported).toBeGreaterThanOrEqual(2);
  await third.waitForMessage(roomId, 'hello bob');
  await third.waitForMessage(roomId, 'hello alice');
}, 30_000);
