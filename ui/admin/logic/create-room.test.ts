import { describe, expect, test } from 'vitest';
import { categoriesWithRoom, createChannelBody, createSpaceBody, remainingSteps, serverNameOf, spaceWrites, type ChannelForm } from './create-room';

const SPACE = '!space:localhost';
const base: ChannelForm = { name: '  general ', topic: '', channelType: 'text', isPrivate: true, encrypted: true, spaceId: SPACE };
const ENC = { type: 'm.room.encryption', state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } };
const RESTRICTED = {
  type: 'm.room.join_rules',
  state_key: '',
  content: { join_rule: 'restricted', allow: [{ type: 'm.room_membership', room_id: SPACE }] },
};

describe('createChannelBody', () => {
  test.each([
    ['private in a space, encrypted', {}, { visibility: 'private', preset: 'private_chat', initial_state: [ENC] }],
    [
      'open in a space: restricted to its members',
      { isPrivate: false },
      { visibility: 'private', preset: 'private_chat', initial_state: [ENC, RESTRICTED] },
    ],
    ['open without a space: public', { isPrivate: false, spaceId: null }, { visibility: 'public', preset: 'public_chat', initial_state: [ENC] }],
    ['private, unencrypted: no initial state', { encrypted: false }, { visibility: 'private', preset: 'private_chat', initial_state: [] }],
    ['voice', { channelType: 'voice' as const }, { initial_state: [ENC], creation_content: { type: 'io.element.video' } }],
  ])('%s', (_name, patch, expected) => {
    const body = createChannelBody({ ...base, ...patch });
    expect(body).toMatchObject({ name: 'general', ...expected });
    if (!('creation_content' in expected)) expect(body).not.toHaveProperty('creation_content');
    // Moderators (level 25) may kick, ban and redact, as their role says.
    expect(body.power_level_content_override).toEqual({ kick: 25, ban: 25, redact: 25 });
    expect(body).not.toHaveProperty('topic');
  });

  test('fields go in their fixed order; a topic is sent for a voice channel too', () => {
    const body = createChannelBody({ ...base, channelType: 'voice', topic: ' talk ' });
    expect(Object.keys(body)).toEqual(['name', 'topic', 'visibility', 'preset', 'initial_state', 'creation_content', 'power_level_content_override']);
    expect(body.topic).toBe('talk');
  });

  test('a space', () => {
    expect(createSpaceBody(' Mine ')).toEqual({
      name: 'Mine',
      visibility: 'private',
      preset: 'private_chat',
      creation_content: { type: 'm.space' },
      power_level_content_override: { events_default: 0, kick: 25, ban: 25, redact: 25 },
    });
  });
});

test.each([
  ['@alice:example.org', 'example.org'],
  ['@alice:localhost:8448', 'localhost:8448'],
  ['@alice:[::1]:8448', '[::1]:8448'],
  ['@alice', null],
  ['@alice:', null],
  [null, null],
])('serverNameOf(%j) is %j', (id, name) => {
  expect(serverNameOf(id)).toBe(name);
});

describe('sections', () => {
  const cats = [
    { id: 'cat_a', name: 'A', channelIds: ['!x'] },
    { id: 'cat_b', name: 'B', channelIds: [] },
  ];
  test('the room is appended to the chosen section only', () => {
    expect(categoriesWithRoom(cats, 'cat_a', '!new')).toEqual([{ ...cats[0], channelIds: ['!x', '!new'] }, cats[1]]);
    expect(cats[0].channelIds).toEqual(['!x']);
  });
  test.each([
    ['no section chosen', ''],
    ['an id the space does not have', 'cat_gone'],
  ])('%s: nothing to write', (_n, id) => {
    expect(categoriesWithRoom(cats, id, '!new')).toBeNull();
    expect(categoriesWithRoom([], id || 'cat_a', '!new')).toBeNull();
  });
});

describe('steps and rights', () => {
  test.each([
    ['first press in a space with a section', { roomId: null, linked: false, placed: false }, true, true, ['create', 'link', 'section']],
    ['first press at home', { roomId: null, linked: false, placed: false }, false, true, ['create']],
    ['room made, link failed', { roomId: '!r', linked: false, placed: false }, true, false, ['link']],
    ['room made and linked, section failed', { roomId: '!r', linked: true, placed: false }, true, true, ['section']],
    ['all done', { roomId: '!r', linked: true, placed: true }, true, true, []],
  ] as const)('%s', (_n, progress, inSpace, placing, steps) => {
    expect(remainingSteps(progress, inSpace, placing)).toEqual(steps);
  });

  test('the writes into the space that a run checks first', () => {
    expect(spaceWrites(['create', 'link', 'section'])).toEqual(['m.space.child', 'org.vexlorin.space.categories']);
    expect(spaceWrites(['section'])).toEqual(['org.vexlorin.space.categories']);
    expect(spaceWrites(['create'])).toEqual([]);
  });
});
