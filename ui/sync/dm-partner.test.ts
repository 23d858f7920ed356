import { beforeEach, expect, test } from 'vitest';
import type { MatrixClient } from 'matrix-js-sdk';
import { ME, addRoom, create, makeClient, member, setAccountData, type EventFixture } from '../../testing/fixtures/rooms';
import { HEART_CHAIN_ROOM_NAME } from '../../testing/fixtures/hostile-names';
import { readDmPartner } from './dm-partner';

const DM = '!dm:hs.test';
const ALICE = '@alice:hs.test';
const BOB = '@bob:hs.test';

let client: MatrixClient;
beforeEach(() => {
  client = makeClient();
});

test.each<[string, EventFixture[], Record<string, unknown> | null, [string, string] | null]>([
  ['the joined partner', [member(ME, 'join'), member(ALICE, 'join', { content: { displayname: 'Alice A' } })], null, [ALICE, 'Alice A']],
  [
    'the invitee of a new direct message, with the name the invitation gives',
    [member(ME, 'join'), member(BOB, 'invite', { sender: ME, content: { displayname: 'Bob B' } })],
    null,
    [BOB, 'Bob B'],
  ],
  ['the invitee before the "m.direct" entry', [member(ME, 'join'), member(BOB, 'invite', { sender: ME })], { [ALICE]: [DM] }, [BOB, BOB]],
  ['the user "m.direct" lists the room under', [member(ME, 'join')], { [ME]: [DM], [ALICE]: ['!other:hs.test'], [BOB]: [DM] }, [BOB, BOB]],
  [
    'a partner who left, named by "m.direct"',
    [member(ME, 'join'), member(ALICE, 'leave', { content: { displayname: 'Alice A' } })],
    { [ALICE]: [DM] },
    [ALICE, 'Alice A'],
  ],
  [
    'the one who invited the user to it as a direct message, after they left',
    [member(ALICE, 'leave'), member(ME, 'join', { unsigned: { prev_content: { membership: 'invite', is_direct: true }, prev_sender: ALICE } })],
    null,
    [ALICE, ALICE],
  ],
  [
    'a partner named with one character of 10,000 joined hearts, by the name cut before it',
    [member(ME, 'join'), member(BOB, 'join', { content: { displayname: HEART_CHAIN_ROOM_NAME } })],
    null,
    [BOB, '[RF2] \u2026'],
  ],
  ['nobody when the user is alone: never the user themself', [member(ME, 'join')], { [ME]: [DM] }, null],
  ['nobody, with malformed "m.direct" entries', [member(ME, 'join')], { [BOB]: DM, [ALICE]: { 0: DM } }, null],
])('%s', async (_name, state, direct, want) => {
  await addRoom(client, { roomId: DM, state: [create(), ...state] });
  if (direct) setAccountData(client, 'm.direct', direct);
  const partner = readDmPartner(client, DM);
  expect(partner && [partner.userId, partner.displayName]).toEqual(want);
});

test('the partner carries their picture; a room the client does not hold has none', async () => {
  await addRoom(client, {
    roomId: DM,
    state: [create(), member(ME, 'join'), member(BOB, 'invite', { sender: ME, content: { avatar_url: 'mxc://hs.test/bob' } })],
  });
  expect(readDmPartner(client, DM)?.mxcAvatarUrl).toBe('mxc://hs.test/bob');
  expect(readDmPartner(client, '!unknown:hs.test')).toBeNull();
});
