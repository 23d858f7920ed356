// A role change against a real room of the client library: the member list
// is rebuilt from the room's state, with the change as an input to it.
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import type { MatrixClient, Room } from 'matrix-js-sdk';
import { addRoom, addState, create, makeClient, member, ME } from '../../../testing/fixtures/rooms';
import { loadRoomMembers } from '@/conversation';
import { useMemberStore } from '@/sync';
import { setMemberRole } from './set-member-role';

const session = vi.hoisted(() => ({ client: null as unknown }));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => session.client,
}));

const ROOM = '!r:hs.test';
const ANN = '@ann:hs.test';
const levels = (users: Record<string, number>) => ({ type: 'm.room.power_levels', stateKey: '', content: { users, users_default: 0 } });

let client: MatrixClient;
let room: Room;
let answer: { resolve(v: unknown): void; reject(e: unknown): void };
beforeEach(async () => {
  client = makeClient();
  room = await addRoom(client, { roomId: ROOM, state: [create(), member(ME, 'join'), member(ANN, 'join'), levels({ [ME]: 100 })] });
  client.setPowerLevel = vi.fn(() => new Promise((resolve, reject) => (answer = { resolve, reject }))) as never;
  session.client = client;
  loadRoomMembers(client, ROOM);
});
afterEach(() => {
  useMemberStore.getState().resetState();
  vi.restoreAllMocks();
});

const level = () =>
  useMemberStore
    .getState()
    .membersByRoom.get(ROOM)
    ?.find((m) => m.userId === ANN)?.powerLevel;

test('the new level shows at once and through every rebuild until the homeserver brings it; later levels show as they come', async () => {
  const pending = setMemberRole({ roomId: ROOM, userId: ANN, inSpace: false }, 50);
  expect(level()).toBe(50);
  answer.resolve({});
  expect(await pending).toEqual({ ok: true, value: undefined });
  // Accepted, but the room's state has not changed yet: a rebuild (another member's join, say) keeps it.
  loadRoomMembers(client, ROOM);
  expect(level()).toBe(50);
  addState(room, [levels({ [ME]: 100, [ANN]: 50 })]);
  loadRoomMembers(client, ROOM);
  expect(level()).toBe(50);
  addState(room, [levels({ [ME]: 100, [ANN]: 25 })]);
  loadRoomMembers(client, ROOM);
  expect(level()).toBe(25);
});

test('a refused change shows the old level again, and stays so', async () => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  const pending = setMemberRole({ roomId: ROOM, userId: ANN, inSpace: false }, 50);
  expect(level()).toBe(50);
  answer.reject(new Error('not allowed'));
  expect(await pending).toEqual({ ok: false, error: 'not allowed' });
  expect(level()).toBe(0);
  loadRoomMembers(client, ROOM);
  expect(level()).toBe(0);
});
