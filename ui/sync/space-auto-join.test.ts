// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { addRoom, create, ME, member, spaceChild } from '../../testing/fixtures/rooms';
import { ALICE, CHAN, cleanUpWiring, freshWiring, joinedRoom, OTHER, settle, space, type Wiring } from './test-support/wiring';

let client: MatrixClient;
let m: Wiring;
const joinRoom = vi.fn();
const getStateEvent = vi.fn();

beforeEach(async () => {
  ({ m, client } = await freshWiring({ joinRoom, getStateEvent }));
});
afterEach(() => cleanUpWiring(m));

describe('automatic joining of space children', () => {
  test('a new child is joined once, with its via servers', async () => {
    await addRoom(client, space([spaceChild(CHAN, ['hs.test', 7, 'other.test'])]));
    await m.pass.onSyncReady(client);
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom.mock.calls).toEqual([[CHAN, { viaServers: ['hs.test', 'other.test'] }]]);
  });

  test.each<[string, () => Promise<unknown>]>([
    ['held as joined', () => addRoom(client, joinedRoom(CHAN))],
    ['held as left', () => addRoom(client, { roomId: CHAN, state: [create(), member(ME, 'leave')] })],
    ['held as banned', () => addRoom(client, { roomId: CHAN, state: [create(), member(ME, 'ban', { sender: ALICE })] })],
    ['held as invited', () => addRoom(client, { roomId: CHAN, state: [create(), member(ME, 'invite', { sender: ALICE })] })],
    ['left before this page (homeserver says leave)', async () => getStateEvent.mockResolvedValue({ membership: 'leave' })],
    ['banned before this page (homeserver says ban)', async () => getStateEvent.mockResolvedValue({ membership: 'ban' })],
  ])('a child %s is not joined', async (_name, arrange) => {
    await arrange();
    await addRoom(client, space([spaceChild(CHAN)]));
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom).not.toHaveBeenCalled();
  });

  test('removed children (no via) and child spaces are not joined; nothing happens in a space not joined', async () => {
    await addRoom(client, { roomId: '!sub:hs.test', state: [create('m.space'), member(ME, 'join')] });
    await addRoom(client, space([spaceChild(CHAN, null), spaceChild(OTHER, []), spaceChild('!sub:hs.test')]));
    await addRoom(client, {
      roomId: '!invited-space:hs.test',
      state: [create('m.space'), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE }), spaceChild('!x:hs.test')],
    });
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom).not.toHaveBeenCalled();
  });

  test('a failed join is logged at debug level and not tried again', async () => {
    joinRoom.mockRejectedValue(new Error('M_FORBIDDEN'));
    await addRoom(client, space([spaceChild(CHAN)]));
    await m.pass.onSyncReady(client);
    await settle();
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom).toHaveBeenCalledTimes(1);
    expect(console.debug).toHaveBeenCalledWith('[space] auto-join skipped child', CHAN, expect.any(Error));
  });

  test('at most four joins run at once, and all of them run', async () => {
    let running = 0;
    let peak = 0;
    joinRoom.mockImplementation(async () => {
      running++;
      peak = Math.max(peak, running);
      await settle();
      running--;
    });
    const children = Array.from({ length: 10 }, (_, i) => spaceChild(`!c${i}:hs.test`));
    const s = await addRoom(client, space(children));
    await m.autoJoin.autoJoinSpaceChildren(client, s);
    expect(joinRoom).toHaveBeenCalledTimes(10);
    expect(peak).toBe(4);
  });

  test.each<[string, string]>([
    ['markup', '<img src=x onerror=alert(1)>'],
    ['a room alias', '#chan:hs.test'],
    ['a user id', '@alice:hs.test'],
    ['a room id with a blank', '!chan :hs.test'],
    ['a room id whose server is a path', '!chan:hs.test/../evil'],
    ['an overlong room id', `!${'x'.repeat(300)}:hs.test`],
  ])('a child whose state key is %s is not joined', async (_name, childId) => {
    await addRoom(client, space([spaceChild(childId)]));
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom).not.toHaveBeenCalled();
  });

  test.each<[string, unknown[], string[]]>([
    ['valid server names (with port, IPv4, IPv6)', ['other.test:8448', '10.0.0.1', '[::1]:8448'], ['other.test:8448', '10.0.0.1', '[::1]:8448']],
    ['a server name with a path', ['hs.test', 'evil.test/x'], []],
    ['a server name with a user part', ['a@evil.test'], []],
    ['markup', ['<b>evil</b>'], []],
    ['a server name with a blank', ['evil .test'], []],
    ['more servers than are ever needed', Array.from({ length: 20 }, (_, i) => `s${i}.test`), ['s0.test', 's1.test', 's2.test']],
  ])('via with %s', async (_name, via, used) => {
    await addRoom(client, space([spaceChild(CHAN, via)]));
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom.mock.calls).toEqual([[CHAN, { viaServers: used }]]);
  });

  test('one space causes at most 20 joins in a page life', async () => {
    const children = Array.from({ length: 60 }, (_, i) => spaceChild(`!c${i}:hs.test`));
    const s = await addRoom(client, space(children));
    await m.autoJoin.autoJoinSpaceChildren(client, s);
    await m.autoJoin.autoJoinSpaceChildren(client, s);
    expect(joinRoom).toHaveBeenCalledTimes(m.autoJoin.MAX_AUTO_JOINS_PER_SPACE);
    expect(m.autoJoin.MAX_AUTO_JOINS_PER_SPACE).toBe(20);
  });

  test('a failed join is not tried again in a later session; a successful one may be', async () => {
    joinRoom.mockImplementation(async (id: string) => {
      if (id === CHAN) throw new Error('M_UNKNOWN: federation failed');
      return {};
    });
    await addRoom(client, space([spaceChild(CHAN), spaceChild(OTHER)]));
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom.mock.calls.map((c) => c[0])).toEqual([CHAN, OTHER]);
    const stored = { ...localStorage };

    // A new page life (sign-in again): fresh modules and client, the device's storage kept.
    m.wiring.detachClientListeners();
    ({ m, client } = await freshWiring({ joinRoom, getStateEvent }));
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    await addRoom(client, space([spaceChild(CHAN), spaceChild(OTHER)]));
    await m.pass.onSyncReady(client);
    await settle();
    expect(joinRoom.mock.calls.map((c) => c[0])).toEqual([OTHER]);
  });
});
