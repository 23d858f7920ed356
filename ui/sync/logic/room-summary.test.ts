import { describe, expect, test } from 'vitest';
import { addRoom, create, makeClient, ME, member, type RoomFixture } from '../test-support/rooms';
import { buildRoomSummary } from './room-summary';
import type { RoomSummary } from '../types';

const ALICE = '@alice:hs.test';
const BOB = '@bob:hs.test';
const ID = '!room:hs.test';

type Case = [string, Omit<RoomFixture, 'roomId'>, Partial<RoomSummary>];

const cases: Case[] = [
  [
    'DM by inviter (is_direct invite, accepted)',
    {
      state: [
        create(),
        member(ALICE, 'join'),
        member(BOB, 'join'),
        member(ME, 'join', {
          unsigned: { prev_content: { membership: 'invite', is_direct: true }, prev_sender: ALICE },
        }),
      ],
    },
    { isDm: true, membership: 'join', inviteSender: null },
  ],
  ['DM by member count (two members, plain create)', { state: [create(), member(ME, 'join'), member(ALICE, 'join')] }, { isDm: true }],
  ['not a DM: two members but a typed create event', { state: [create('org.example.kind'), member(ME, 'join'), member(ALICE, 'join')] }, { isDm: false }],
  ['not a DM: three members', { state: [create(), member(ME, 'join'), member(ALICE, 'join'), member(BOB, 'invite', { sender: ALICE })] }, { isDm: false }],
  ['space', { state: [create('m.space'), member(ME, 'join')] }, { isSpace: true, isDm: false, channelType: 'text' }],
  ['voice room (call room type)', { state: [create('org.matrix.msc3417.call'), member(ME, 'join'), member(ALICE, 'join'), member(BOB, 'join')] }, { channelType: 'voice' }],
  ['video room', { state: [create('io.element.video'), member(ME, 'join'), member(ALICE, 'join'), member(BOB, 'join')] }, { channelType: 'voice' }],
  [
    'DM invite names the inviter',
    { state: [create(), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE, content: { is_direct: true } })] },
    { membership: 'invite', inviteSender: ALICE, isDm: true },
  ],
  [
    'group invite names the sender of the own member event',
    { state: [create(), member(ALICE, 'join'), member(BOB, 'join'), member(ME, 'invite', { sender: BOB })] },
    { membership: 'invite', inviteSender: BOB, isDm: false },
  ],
  ['own member missing reads as joined', { state: [create(), member(ALICE, 'join'), member(BOB, 'join')] }, { membership: 'join' }],
  ['left room', { state: [create(), member(ME, 'leave'), member(ALICE, 'join'), member(BOB, 'join')] }, { membership: 'leave' }],
  ['banned room reads as left', { state: [create(), member(ME, 'ban', { sender: ALICE }), member(ALICE, 'join'), member(BOB, 'join')] }, { membership: 'leave' }],
  ['access level from the access event', { state: [create(), { type: 'org.vexlorin.room.access', stateKey: '', content: { minPowerLevelToView: 50 } }] }, { minPowerLevelToView: 50 }],
  ['access level given as text is 0', { state: [create(), { type: 'org.vexlorin.room.access', stateKey: '', content: { minPowerLevelToView: '50' } }] }, { minPowerLevelToView: 0 }],
  ['access content of the wrong shape is 0', { state: [create(), { type: 'org.vexlorin.room.access', stateKey: '', content: { minPowerLevelToView: { level: 9 } } }] }, { minPowerLevelToView: 0 }],
  ['own power level from users', { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ME]: 75 }, users_default: 10 } }] }, { myPowerLevel: 75 }],
  ['power level falls back to users_default', { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ALICE]: 100 }, users_default: 10 } }] }, { myPowerLevel: 10 }],
  ['no own entry and no users_default gives 0', { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ALICE]: 100 } } }] }, { myPowerLevel: 0 }],
  ['power level given as text falls back', { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ME]: '100' }, users_default: 5 } }] }, { myPowerLevel: 5 }],
  ['topic text', { state: [create(), { type: 'm.room.topic', stateKey: '', content: { topic: 'Hello' } }] }, { topic: 'Hello' }],
  ['a topic that is not text is null', { state: [create(), { type: 'm.room.topic', stateKey: '', content: { topic: 42 } }] }, { topic: null }],
  [
    'avatar: thumbnail URL and content URI',
    { state: [create(), { type: 'm.room.avatar', stateKey: '', content: { url: 'mxc://hs.test/abc' } }] },
    {
      mxcAvatarUrl: 'mxc://hs.test/abc',
      avatarUrl: 'http://127.0.0.1:9/_matrix/client/v1/media/thumbnail/hs.test/abc?width=96&height=96&method=crop',
    },
  ],
  ['avatar URL that is not text is ignored', { state: [create(), { type: 'm.room.avatar', stateKey: '', content: { url: 7 } }] }, { mxcAvatarUrl: null, avatarUrl: null }],
  ['empty room: no unread, no last message', { state: [create()] }, { unreadCount: 0, lastMessageTs: 0, topic: null, parentSpaceId: null }],
  [
    'unread count and last message time',
    { state: [create(), member(ME, 'join')], timeline: [{ type: 'm.room.message', content: { body: 'a' }, ts: 5_000 }, { type: 'm.room.message', content: { body: 'b' }, ts: 9_000 }], unread: 4 },
    { unreadCount: 4, lastMessageTs: 9_000 },
  ],
];

describe('buildRoomSummary', () => {
  test.each(cases)('%s', async (_name, fixture, expected) => {
    const client = makeClient();
    const room = await addRoom(client, { roomId: ID, ...fixture });
    const summary = buildRoomSummary(room, client);
    expect(summary).toMatchObject({ roomId: ID, ...expected });
  });

  test('a client without a user id reads every room as joined with power level 0', async () => {
    const client = makeClient(null);
    const room = await addRoom(client, { roomId: ID, state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ME]: 100 } } }] });
    expect(buildRoomSummary(room, client)).toMatchObject({ membership: 'join', myPowerLevel: 0 });
  });
});
