// Fixtures for tests of the sync wiring: real matrix-js-sdk rooms held by a
// client whose joins and state reads are test doubles, and the wiring's
// modules loaded fresh for each test (tried pairs, attached client, stores).

import { vi, type Mock } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { create, makeClient, ME, member, type EventFixture } from '../../../testing/fixtures/rooms';

export const ALICE = '@alice:hs.test';
export const SPACE = '!space:hs.test';
export const CHAN = '!chan:hs.test';
export const OTHER = '!other:hs.test';

export const joinedRoom = (roomId: string, unread = 0, extra: EventFixture[] = []) => ({
  roomId,
  state: [create(), member(ME, 'join'), member(ALICE, 'join'), member('@bob:hs.test', 'join'), ...extra],
  unread,
});

export const space = (children: EventFixture[], extra: EventFixture[] = []) => ({
  roomId: SPACE,
  state: [create('m.space'), member(ME, 'join'), ...children, ...extra],
});

async function load() {
  vi.resetModules();
  return {
    wiring: await import('../sync-wiring'),
    pass: await import('../sync-pass'),
    autoJoin: await import('../space-auto-join'),
    rooms: (await import('../room-store')).useRoomStore,
    categories: (await import('../category-store')).useCategoryStore,
    prefs: (await import('../channel-prefs-store')).useChannelPrefsStore,
  };
}
export type Wiring = Awaited<ReturnType<typeof load>>;

/**
 * Fresh modules and a fresh client whose `joinRoom` and `getStateEvent` are
 * the given doubles: joins succeed, and the homeserver knows no membership.
 */
export async function freshWiring(doubles: { joinRoom: Mock; getStateEvent: Mock }): Promise<{ m: Wiring; client: MatrixClient }> {
  localStorage.clear();
  const m = await load();
  const client = makeClient();
  doubles.joinRoom.mockReset().mockResolvedValue({});
  doubles.getStateEvent.mockReset().mockRejectedValue(Object.assign(new Error('not in room'), { httpStatus: 403 }));
  client.joinRoom = doubles.joinRoom as never;
  client.getStateEvent = doubles.getStateEvent as never;
  vi.spyOn(console, 'debug').mockImplementation(() => {});
  return { m, client };
}

export function cleanUpWiring(m: Wiring): void {
  m.wiring.detachClientListeners();
  vi.restoreAllMocks();
  vi.useRealTimers();
}

export const settle = () => new Promise((r) => setTimeout(r, 0));
