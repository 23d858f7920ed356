import { describe, expect, test } from 'vitest';
import {
  addRoom,
  create,
  makeClient,
  makeEvent,
  ME,
  member,
  setAccountData,
  spaceChild,
  spaceParent,
  type RoomFixture,
} from '../../../testing/fixtures/rooms';
import { HEART_CHAIN_ROOM_NAME, SKIN_TONE_ROOM_NAME } from '../../../testing/fixtures/hostile-names';
import { buildRoomSummary, lastMessagePreview } from './room-summary';
import type { RoomSummary } from '../types';

const ALICE = '@alice:hs.test';
const BOB = '@bob:hs.test';
const ID = '!room:hs.test';

const roomName = (name: unknown) => ({ type: 'm.room.name', stateKey: '', content: { name }, sender: ALICE });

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
  [
    'DM by member count: the user and an invitee who has not joined yet',
    { state: [create(), member(ME, 'join'), member(ALICE, 'invite', { sender: ME })] },
    { isDm: true },
  ],
  ['not a DM: an unnamed room the user is alone in', { state: [create(), member(ME, 'join')] }, { isDm: false }],
  ['not a DM: an unnamed room whose other member left', { state: [create(), member(ME, 'join'), member(ALICE, 'leave')] }, { isDm: false }],
  [
    'not a DM: two members but a typed create event',
    { state: [create('org.example.kind'), member(ME, 'join'), member(ALICE, 'join')] },
    { isDm: false },
  ],
  [
    'not a DM: three members',
    { state: [create(), member(ME, 'join'), member(ALICE, 'join'), member(BOB, 'invite', { sender: ALICE })] },
    { isDm: false },
  ],
  ['space', { state: [create('m.space'), member(ME, 'join')] }, { isSpace: true, isDm: false, channelType: 'text' }],
  [
    'voice room (call room type)',
    { state: [create('org.matrix.msc3417.call'), member(ME, 'join'), member(ALICE, 'join'), member(BOB, 'join')] },
    { channelType: 'voice' },
  ],
  ['video room', { state: [create('io.element.video'), member(ME, 'join'), member(ALICE, 'join'), member(BOB, 'join')] }, { channelType: 'voice' }],
  [
    'DM invite names the inviter',
    { state: [create(), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE, content: { is_direct: true } })] },
    { membership: 'invite', inviteSender: ALICE, isDm: true },
  ],
  [
    'group invite names the sender of the own member event',
    { state: [create(), member(ALICE, 'join'), member(BOB, 'join'), member(ME, 'invite', { sender: BOB })] },
    { membership: 'invite', inviteSender: BOB, inviteSenderName: null, isDm: false },
  ],
  [
    "an invite carries the inviter's display name where the invite's state gives it",
    {
      state: [create(), member(BOB, 'join', { content: { displayname: ' Bob Builder ' } }), member(ME, 'invite', { sender: BOB })],
    },
    { membership: 'invite', inviteSender: BOB, inviteSenderName: 'Bob Builder' },
  ],
  [
    // As the member list names them: a name written right to left by an override shows with the id.
    'an inviter whose name carries a direction override is named with their id',
    { state: [create(), member(ALICE, 'join', { content: { displayname: '\u202Eecila' } }), member(ME, 'invite', { sender: ALICE })] },
    { inviteSender: ALICE, inviteSenderName: `ecila (${ALICE})` },
  ],
  [
    'an inviter whose display name draws nothing is named by id only',
    { state: [create(), member(BOB, 'join', { content: { displayname: '\uFE0F'.repeat(255) } }), member(ME, 'invite', { sender: BOB })] },
    { inviteSender: BOB, inviteSenderName: null },
  ],
  [
    'an inviter whose display name is not a text is named by id only',
    { state: [create(), member(BOB, 'join', { content: { displayname: 7 } }), member(ME, 'invite', { sender: BOB })] },
    { inviteSender: BOB, inviteSenderName: null },
  ],
  ['own member missing reads as joined', { state: [create(), member(ALICE, 'join'), member(BOB, 'join')] }, { membership: 'join' }],
  ['left room', { state: [create(), member(ME, 'leave'), member(ALICE, 'join'), member(BOB, 'join')] }, { membership: 'leave' }],
  [
    'banned room reads as left',
    { state: [create(), member(ME, 'ban', { sender: ALICE }), member(ALICE, 'join'), member(BOB, 'join')] },
    { membership: 'leave' },
  ],
  [
    'access level from the access event',
    { state: [create(), { type: 'org.vexlorin.room.access', stateKey: '', content: { minPowerLevelToView: 50 } }] },
    { minPowerLevelToView: 50 },
  ],
  [
    'access level given as text is 0',
    { state: [create(), { type: 'org.vexlorin.room.access', stateKey: '', content: { minPowerLevelToView: '50' } }] },
    { minPowerLevelToView: 0 },
  ],
  [
    'access content of the wrong shape is 0',
    { state: [create(), { type: 'org.vexlorin.room.access', stateKey: '', content: { minPowerLevelToView: { level: 9 } } }] },
    { minPowerLevelToView: 0 },
  ],
  [
    'own power level from users',
    { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ME]: 75 }, users_default: 10 } }] },
    { myPowerLevel: 75 },
  ],
  [
    'power level falls back to users_default',
    { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ALICE]: 100 }, users_default: 10 } }] },
    { myPowerLevel: 10 },
  ],
  [
    'no own entry and no users_default gives 0',
    { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ALICE]: 100 } } }] },
    { myPowerLevel: 0 },
  ],
  [
    'power level given as text falls back',
    { state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ME]: '100' }, users_default: 5 } }] },
    { myPowerLevel: 5 },
  ],
  ['topic text', { state: [create(), { type: 'm.room.topic', stateKey: '', content: { topic: 'Hello' } }] }, { topic: 'Hello' }],
  ['a topic that is not text is null', { state: [create(), { type: 'm.room.topic', stateKey: '', content: { topic: 42 } }] }, { topic: null }],
  [
    // The address is the media loader's to build: a page without it has none.
    'avatar: the content URI, and no address without the media loader',
    { state: [create(), { type: 'm.room.avatar', stateKey: '', content: { url: 'mxc://hs.test/abc' } }] },
    { mxcAvatarUrl: 'mxc://hs.test/abc', avatarUrl: null },
  ],
  [
    'avatar URL that is not text is ignored',
    { state: [create(), { type: 'm.room.avatar', stateKey: '', content: { url: 7 } }] },
    { mxcAvatarUrl: null, avatarUrl: null },
  ],
  ['empty room: no unread, no last message', { state: [create()] }, { unreadCount: 0, lastMessageTs: 0, topic: null, parentSpaceId: null }],
  [
    'unread count and last message time',
    {
      state: [create(), member(ME, 'join')],
      timeline: [
        { type: 'm.room.message', content: { body: 'a' }, ts: 5_000 },
        { type: 'm.room.message', content: { body: 'b' }, ts: 9_000 },
      ],
      unread: 4,
    },
    { unreadCount: 4, lastMessageTs: 9_000 },
  ],
];

// Whether a room counts as a direct message, with the rooms around it and
// the user's m.direct account data.
const SPACE = '!space:hs.test';
const OTHER = '!other:hs.test';
const pair = [create(), member(ME, 'join'), member(ALICE, 'join')];
const space = (membership: string, links: ReturnType<typeof spaceChild>[]): RoomFixture => ({
  roomId: SPACE,
  state: [create('m.space'), member(ALICE, 'join'), member(ME, membership, { sender: ALICE }), ...links],
});

type DmCase = [string, { room: RoomFixture['state']; direct?: Record<string, unknown>; others?: RoomFixture[] }, boolean];

const dmCases: DmCase[] = [
  ['two people, nothing else known: a DM by count', { room: pair }, true],
  ['listed in m.direct: a DM even with three people', { room: [...pair, member(BOB, 'join')], direct: { [ALICE]: [ID] } }, true],
  ['listed in m.direct under another user than the one in the room', { room: pair, direct: { [BOB]: [OTHER, ID] } }, true],
  ['a channel of a joined space with two people is not a DM', { room: pair, others: [space('join', [spaceChild(ID)])] }, false],
  [
    'a channel of a joined space that m.direct lists is a DM',
    { room: pair, direct: { [ALICE]: [ID] }, others: [space('join', [spaceChild(ID)])] },
    true,
  ],
  ['a child of a space the user is only invited to still counts by members', { room: pair, others: [space('invite', [spaceChild(ID)])] }, true],
  ['a child removed from a joined space (no via) counts by members', { room: pair, others: [space('join', [spaceChild(ID, null)])] }, true],
  ['naming a joined space as canonical parent: not a DM', { room: [...pair, spaceParent(SPACE, true)], others: [space('join', [])] }, false],
  ['a parent link that is not canonical does not count', { room: [...pair, spaceParent(SPACE, false)], others: [space('join', [])] }, true],
  ['a canonical parent without via servers does not count', { room: [...pair, spaceParent(SPACE, true, [])], others: [space('join', [])] }, true],
  ['a canonical parent the user has not joined does not count', { room: [...pair, spaceParent('!unknown:hs.test', true)] }, true],
  [
    'an invite from one person to a group room is not a DM',
    { room: [create(), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE })] },
    false,
  ],
  [
    'an invite with is_direct is a DM',
    { room: [create(), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE, content: { is_direct: true } })] },
    true,
  ],
  [
    'an invite that m.direct already lists is a DM',
    { room: [create(), member(ALICE, 'join'), member(ME, 'invite', { sender: ALICE })], direct: { [ALICE]: [ID] } },
    true,
  ],
  [
    'a DM joined from an is_direct invite stays one inside a joined space',
    {
      room: [
        create(),
        member(ALICE, 'join'),
        member(ME, 'join', { unsigned: { prev_content: { membership: 'invite', is_direct: true }, prev_sender: ALICE } }),
      ],
      others: [space('join', [spaceChild(ID)])],
    },
    true,
  ],
  ['two people in a room with its own name: a channel', { room: [...pair, roomName('Planning')] }, false],
  ['alone in a room with its own name: a channel', { room: [create(), member(ME, 'join'), roomName('Notes')] }, false],
  ['a blank or malformed name is no name of its own', { room: [...pair, roomName('  ')] }, true],
  ['a name that is not text is no name of its own', { room: [...pair, roomName(42)] }, true],
  ['a name that draws nothing is no name of its own', { room: [...pair, roomName('\uFE0F'.repeat(255))] }, true],
  ['a named room that m.direct lists is a DM', { room: [...pair, roomName('Planning')], direct: { [ALICE]: [ID] } }, true],
  [
    'a named room joined from an is_direct invite is a DM',
    {
      room: [
        create(),
        roomName('Bob and me'),
        member(ALICE, 'join'),
        member(ME, 'join', { unsigned: { prev_content: { membership: 'invite', is_direct: true }, prev_sender: ALICE } }),
      ],
    },
    true,
  ],
  ['a space listed in m.direct is not a DM', { room: [create('m.space'), member(ME, 'join')], direct: { [ALICE]: [ID] } }, false],
  ['m.direct of the wrong shape is ignored', { room: [...pair, member(BOB, 'join')], direct: { [ALICE]: ID, [BOB]: [7, null, { id: ID }] } }, false],
];

describe('isDm', () => {
  test.each(dmCases)('%s', async (_name, { room, direct, others }, isDm) => {
    const client = makeClient();
    for (const other of others ?? []) await addRoom(client, other);
    if (direct) setAccountData(client, 'm.direct', direct);
    const built = await addRoom(client, { roomId: ID, state: room });
    expect(buildRoomSummary(built, client).isDm).toBe(isDm);
  });
});

describe('buildRoomSummary', () => {
  test.each(cases)('%s', async (_name, fixture, expected) => {
    const client = makeClient();
    const room = await addRoom(client, { roomId: ID, ...fixture });
    const summary = buildRoomSummary(room, client);
    expect(summary).toMatchObject({ roomId: ID, ...expected });
  });

  test.each([
    ['its own name', 'Planning', 'Planning'],
    // As a room without a name: the name made from its members.
    ['a name that draws nothing: the one made from its members', '\u{E0041}\u200D\uFE0F ', 'Alice'],
  ])('a room with %s', async (_name, name, shown) => {
    const client = makeClient();
    const room = await addRoom(client, {
      roomId: ID,
      state: [create(), member(ME, 'join'), member(ALICE, 'join', { content: { displayname: 'Alice' } }), roomName(name)],
    });
    room.recalculate();
    expect(buildRoomSummary(room, client).name).toBe(shown);
  });

  test('a room named with one character of 15,000 skin tones is named by what comes before it, and so is an inviter named with 10,000 joined hearts', async () => {
    const client = makeClient();
    const room = await addRoom(client, {
      roomId: ID,
      state: [
        create(),
        { type: 'm.room.name', stateKey: '', content: { name: SKIN_TONE_ROOM_NAME } },
        member(BOB, 'join', { content: { displayname: HEART_CHAIN_ROOM_NAME } }),
        member(ME, 'invite', { sender: BOB }),
      ],
    });
    room.recalculate();
    expect(buildRoomSummary(room, client)).toMatchObject({ name: '[RF1]\u2026', inviteSenderName: '[RF2] \u2026' });
  });

  test('a client without a user id reads every room as joined with power level 0', async () => {
    const client = makeClient(null);
    const room = await addRoom(client, {
      roomId: ID,
      state: [create(), { type: 'm.room.power_levels', stateKey: '', content: { users: { [ME]: 100 } } }],
    });
    expect(buildRoomSummary(room, client)).toMatchObject({ membership: 'join', myPowerLevel: 0 });
  });
});

describe('the last message as a direct message previews it', () => {
  const R = '!dm:hs.test';
  const text = (body: unknown, extra: Record<string, unknown> = {}) => ({ type: 'm.room.message', content: { msgtype: 'm.text', body, ...extra } });
  const deleted = (type: string) => ({ type, content: {}, unsigned: { redacted_because: { type: 'm.room.redaction', sender: ME, content: {} } } });
  test.each([
    ['no message at all', [], { kind: 'none', body: '' }],
    ['a plain message', [text('see you')], { kind: 'text', body: 'see you' }],
    [
      'an edit and a reaction after it: still the message itself',
      [
        text('see you'),
        text('* later', { 'm.relates_to': { rel_type: 'm.replace', event_id: '$x' } }),
        { type: 'm.reaction', content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: '$x', key: '👍' } } },
      ],
      { kind: 'text', body: 'see you' },
    ],
    ['a state event after the message', [text('hi'), { type: 'm.room.topic', content: { topic: 't' }, stateKey: '' }], { kind: 'text', body: 'hi' }],
    ['a body that is not text', [text(42)], { kind: 'text', body: '' }],
    ['a very long body, cut short', [text('x'.repeat(10_000))], { kind: 'text', body: 'x'.repeat(300) }],
    [
      'a long body cut where an emoji would be halved: the emoji goes whole',
      [text('x'.repeat(299) + '😀'.repeat(10))],
      { kind: 'text', body: 'x'.repeat(299) },
    ],
    ['a deleted plain message: nothing to say', [deleted('m.room.message')], { kind: 'text', body: '' }],
    ['a deleted encrypted message', [deleted('m.room.encrypted')], { kind: 'deleted', body: '' }],
  ] as const)('%s', (_name, events, want) => {
    expect(lastMessagePreview(events.map((e) => makeEvent(R, e)))).toEqual(want);
  });

  test('a message whose decryption failed never previews the library text', () => {
    const event = makeEvent(R, text('** Unable to decrypt: DecryptionError **'));
    Object.assign(event, { error: { name: 'DecryptionError' } });
    expect(lastMessagePreview([event])).toEqual({ kind: 'undecryptable', body: '' });
  });
});
