import { beforeEach, describe, expect, test } from 'vitest';
import type { MatrixClient, Room } from 'matrix-js-sdk';
import { addRoom, makeClient, member, ME } from '../../../testing/fixtures/rooms';
import { findReusableDm, withDirectRoom } from './direct-rooms';

const BOB = '@bob:hs.test';
const EVE = '@eve:hs.test';

let client: MatrixClient;
beforeEach(() => {
  client = makeClient();
});

const create = (type?: string) => ({ type: 'm.room.create', stateKey: '', sender: ME, content: type ? { type } : {} });

async function room(roomId: string, members: [string, string][], extra: { space?: boolean; inviter?: string } = {}): Promise<Room> {
  const state = [create(extra.space ? 'm.space' : undefined), ...members.map(([u, m]) => member(u, m))];
  if (extra.inviter) {
    // We were invited as a direct room by the inviter, then joined.
    state.push(member(ME, 'join', { unsigned: { prev_content: { membership: 'invite', is_direct: true }, prev_sender: extra.inviter } }));
  }
  return addRoom(client, { roomId, state });
}

describe('which room "Message" reuses', () => {
  test('a room listed under the user in "m.direct", with them joined or invited', async () => {
    const joined = await room('!dm1', [
      [ME, 'join'],
      [BOB, 'join'],
    ]);
    const invited = await room('!dm2', [
      [ME, 'join'],
      [BOB, 'invite'],
    ]);
    expect(findReusableDm([joined], ME, BOB, { [BOB]: ['!dm1'] })?.roomId).toBe('!dm1');
    expect(findReusableDm([invited], ME, BOB, { [BOB]: ['!dm2'] })?.roomId).toBe('!dm2');
  });

  test('never a two-member channel that is not recorded as direct', async () => {
    const channel = await room('!chan', [
      [ME, 'join'],
      [BOB, 'join'],
    ]);
    expect(findReusableDm([channel], ME, BOB, {})).toBeNull();
    expect(findReusableDm([channel], ME, BOB, { [EVE]: ['!chan'] })).toBeNull();
    expect(findReusableDm([channel], ME, BOB, null)).toBeNull();
  });

  test.each<[string, [string, string][], { space?: boolean }]>([
    [
      'a space',
      [
        [ME, 'join'],
        [BOB, 'join'],
      ],
      { space: true },
    ],
    [
      'a third member joined',
      [
        [ME, 'join'],
        [BOB, 'join'],
        [EVE, 'join'],
      ],
      {},
    ],
    [
      'the user left',
      [
        [ME, 'join'],
        [BOB, 'leave'],
      ],
      {},
    ],
    [
      'we are only invited',
      [
        [ME, 'invite'],
        [BOB, 'join'],
      ],
      {},
    ],
  ])('not %s, even when recorded', async (_, members, extra) => {
    const r = await room('!r', members, extra);
    expect(findReusableDm([r], ME, BOB, { [BOB]: ['!r'] })).toBeNull();
  });

  test('a room the user invited us to as direct counts as recorded', async () => {
    const r = await room('!inv', [[BOB, 'join']], { inviter: BOB });
    expect(r.getDMInviter()).toBe(BOB);
    expect(findReusableDm([r], ME, BOB, {})?.roomId).toBe('!inv');
  });

  test('the first fitting room in the given order', async () => {
    const a = await room('!a', [
      [ME, 'join'],
      [BOB, 'join'],
    ]);
    const b = await room('!b', [
      [ME, 'join'],
      [BOB, 'join'],
    ]);
    expect(findReusableDm([b, a], ME, BOB, { [BOB]: ['!a', '!b'] })?.roomId).toBe('!b');
  });
});

test('"m.direct" gains the room under the user; every other entry stays as it was, malformed ones too', () => {
  const before = { [EVE]: ['!e'], '@odd:hs': 'not a list', '@n:hs': null, [BOB]: ['!old', 5] };
  expect(withDirectRoom(before, BOB, '!new')).toEqual({ [EVE]: ['!e'], '@odd:hs': 'not a list', '@n:hs': null, [BOB]: ['!old', 5, '!new'] });
  expect(withDirectRoom({ [BOB]: ['!new'] }, BOB, '!new')).toEqual({ [BOB]: ['!new'] });
  expect(withDirectRoom({ [BOB]: 'bad' }, BOB, '!new')).toEqual({ [BOB]: ['!new'] });
  expect(withDirectRoom({}, '__proto__', '!p')).toEqual(JSON.parse('{"__proto__":["!p"]}'));
});
