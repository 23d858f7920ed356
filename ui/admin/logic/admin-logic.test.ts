import { describe, expect, test } from 'vitest';
import { initialViewLevel, roomSaveWrites, spaceSaveWrites, firstRefused } from './room-save';
import { mayManageEmoji, maySpaceEdit, memberRights, moderationLevels, roomRights, sortMembers } from './rights';
import { normaliseShortcode, shortcodeFromFileName, stripShortcode, withEmoji, withoutEmoji } from './emoji-pack-edit';

const CHANNEL = { isSpace: false, isDm: false };

describe('room save writes', () => {
  const base = { name: 'general', topic: null, viewLevel: 0, hasViewLevel: true };
  test.each([
    ['nothing changed', { name: 'general', topic: '', viewLevel: 0 }, base, []],
    ['a rename of a restricted channel writes only the name', { name: 'lobby', topic: '', viewLevel: 0 }, base, [['m.room.name', { name: 'lobby' }]]],
    ['a name of blanks is written as typed', { name: '  ', topic: '', viewLevel: 0 }, base, [['m.room.name', { name: '  ' }]]],
    [
      'a level change alone writes the join rule, then the access level',
      { name: 'general', topic: '', viewLevel: 50 },
      base,
      [
        ['m.room.join_rules', { join_rule: 'invite' }],
        ['org.vexlorin.room.access', { minPowerLevelToView: 50 }],
      ],
    ],
    [
      'back to everyone makes the room public',
      { name: 'general', topic: 't', viewLevel: 0 },
      { ...base, viewLevel: 25 },
      [
        ['m.room.topic', { topic: 't' }],
        ['m.room.join_rules', { join_rule: 'public' }],
        ['org.vexlorin.room.access', { minPowerLevelToView: 0 }],
      ],
    ],
    [
      'a direct message never writes a join rule',
      { name: 'dm', topic: '', viewLevel: 50 },
      { ...base, name: 'x', hasViewLevel: false },
      [['m.room.name', { name: 'dm' }]],
    ],
  ])('%s', (_, form, baseline, expected) => {
    expect(roomSaveWrites(form, baseline).map((w) => [w.type, w.content])).toEqual(expected);
  });

  test.each([
    [{ join_rule: 'invite' }, undefined, 25],
    [{ join_rule: 'restricted' }, undefined, 0],
    [{ join_rule: 'knock' }, null, 0],
    ['not an object', { minPowerLevelToView: 'x' }, 0],
    [{ join_rule: 'invite' }, { minPowerLevelToView: 100 }, 100],
    [{ join_rule: 'public' }, { minPowerLevelToView: 50 }, 50],
    [{ join_rule: 'invite' }, { minPowerLevelToView: 7 }, 25],
  ])('the dialog starts from join rule %j and access %j at %i', (rules, access, level) => {
    expect(initialViewLevel(rules, access)).toBe(level);
  });

  test('space writes: trimmed name and description, then the pending icon', () => {
    expect(
      spaceSaveWrites({ name: ' S ', description: 'about ', pendingIcon: 'mxc://x/y' }, { name: 'S', topic: null }).map((w) => [w.type, w.content]),
    ).toEqual([
      ['m.room.topic', { topic: 'about' }],
      ['m.room.avatar', { url: 'mxc://x/y' }],
    ]);
  });

  test('the first refused type is found before anything is sent', () => {
    const allowed = new Set(['m.room.name']);
    expect(firstRefused(['m.room.name', 'm.room.topic'], (t) => allowed.has(t))).toBe('m.room.topic');
    expect(firstRefused(['m.room.name'], (t) => allowed.has(t))).toBeNull();
  });
});

describe('rights', () => {
  test.each([
    [{ users: { '@me:x': 25 } }, CHANNEL, { level: 25, mayEdit: true, maySetView: false }],
    [{ users: { '@me:x': 50 } }, CHANNEL, { level: 50, mayEdit: true, maySetView: true }],
    [{ users: { '@me:x': 100 } }, { isSpace: false, isDm: true }, { level: 100, mayEdit: true, maySetView: false }],
    [{ users_default: 24 }, CHANNEL, { level: 24, mayEdit: false, maySetView: false }],
    [{ users: { '@me:x': '100' } }, CHANNEL, { level: 0, mayEdit: false, maySetView: false }],
    ['junk', CHANNEL, { level: 0, mayEdit: false, maySetView: false }],
  ])('room rights from %j', (pl, kind, rights) => {
    expect(roomRights(pl, '@me:x', kind)).toEqual(rights);
  });

  test.each([
    [{ users: { '@me:x': 50 } }, true],
    [{ users: { '@me:x': 49 } }, false],
    [{ users: { '@me:x': 10 }, events: { 'm.room.name': 10 } }, true],
    [{ users: { '@me:x': 10 }, state_default: 10 }, true],
  ])('space edit right from %j', (pl, may) => {
    expect(maySpaceEdit(pl, '@me:x')).toBe(may);
  });

  test('the emoji right follows state_default only', () => {
    expect(mayManageEmoji({ users: { '@me:x': 50 }, events: { 'im.ponies.room_emotes': 100 } }, '@me:x')).toBe(true);
    expect(mayManageEmoji({ users: { '@me:x': 25 }, state_default: 25 }, '@me:x')).toBe(true);
    expect(mayManageEmoji({ users: { '@me:x': 25 } }, '@me:x')).toBe(false);
  });

  test('members: acting needs a higher level and another user; roles need owner', () => {
    const defaults = moderationLevels(undefined);
    expect(defaults).toEqual({ kick: 50, ban: 50 });
    expect(memberRights(100, '@me:x', { userId: '@a:x', powerLevel: 50 }, defaults)).toEqual({ kick: true, ban: true, changeRole: true });
    expect(memberRights(50, '@me:x', { userId: '@a:x', powerLevel: 0 }, defaults)).toEqual({ kick: true, ban: true, changeRole: false });
    expect(memberRights(50, '@me:x', { userId: '@a:x', powerLevel: 50 }, defaults)).toEqual({ kick: false, ban: false, changeRole: false });
    expect(memberRights(100, '@me:x', { userId: '@me:x', powerLevel: 0 }, defaults)).toEqual({ kick: false, ban: false, changeRole: false });
    // A moderator above the member still needs the room's own thresholds.
    expect(memberRights(25, '@me:x', { userId: '@a:x', powerLevel: 0 }, defaults)).toEqual({ kick: false, ban: false, changeRole: false });
    const lowered = moderationLevels({ kick: 25, ban: 30, redact: 25 });
    expect(lowered).toEqual({ kick: 25, ban: 30 });
    expect(memberRights(25, '@me:x', { userId: '@a:x', powerLevel: 0 }, lowered)).toEqual({ kick: true, ban: false, changeRole: false });
    expect(memberRights(25, '@me:x', { userId: '@a:x', powerLevel: 25 }, lowered)).toEqual({ kick: false, ban: false, changeRole: false });
    // Levels other users wrote in any shape: only integers count.
    expect(moderationLevels({ kick: '0', ban: 2 ** 60 })).toEqual({ kick: 50, ban: 50 });
    expect(moderationLevels([1, 2])).toEqual({ kick: 50, ban: 50 });
    const sorted = sortMembers(
      [
        { displayName: 'b', powerLevel: 0 },
        { displayName: 'a', powerLevel: 0 },
        { displayName: 'z', powerLevel: 100 },
      ],
      'en',
    );
    expect(sorted.map((m) => m.displayName)).toEqual(['z', 'a', 'b']);
  });
});

describe('emoji pack edits', () => {
  test('shortcodes', () => {
    expect(shortcodeFromFileName('Party-Icon.small.png')).toBe('party_icon_small');
    expect(stripShortcode('Bl-ob é_1')).toBe('Blob_1');
    expect(normaliseShortcode('  Blob ')).toBe('Blob');
  });

  test('a new pack gets the default pack fields', () => {
    expect(withEmoji(undefined, 'blob', 'mxc://x/1')).toEqual({
      images: { blob: { url: 'mxc://x/1', body: 'blob', usage: ['emoticon'] } },
      pack: { display_name: 'Custom Emojis', usage: ['emoticon'] },
    });
  });

  test('add and delete keep foreign fields, entries and an odd pack', () => {
    const foreign = {
      images: { other: { url: 'mxc://x/o', 'x.custom': 1 }, broken: { body: 'no url' } },
      pack: 'odd',
      'org.example.field': { deep: [1] },
    };
    const added = withEmoji(foreign, 'blob', 'mxc://x/1');
    expect(added).toEqual({ ...foreign, images: { ...foreign.images, blob: { url: 'mxc://x/1', body: 'blob', usage: ['emoticon'] } } });
    const replaced = withEmoji(added, 'blob', 'mxc://x/2');
    expect((replaced.images as Record<string, { url: string }>).blob.url).toBe('mxc://x/2');
    expect(withoutEmoji(replaced, 'other')).toEqual({
      ...foreign,
      images: { broken: foreign.images.broken, blob: { url: 'mxc://x/2', body: 'blob', usage: ['emoticon'] } },
    });
    expect(foreign.images).toHaveProperty('other');
  });

  test('images that are not an object are replaced only by an add', () => {
    expect(withEmoji({ images: [1, 2], pack: null }, 'a', 'mxc://x/a')).toEqual({
      images: { a: { url: 'mxc://x/a', body: 'a', usage: ['emoticon'] } },
      pack: null,
    });
    expect(withoutEmoji({ images: 'junk' }, 'a')).toBeNull();
  });

  test('deleting the last emoji leaves empty images', () => {
    expect(withoutEmoji({ images: { a: { url: 'mxc://x/a' } }, pack: { display_name: 'P' } }, 'a')).toEqual({
      images: {},
      pack: { display_name: 'P' },
    });
  });

  test.each(['__proto__', 'constructor', 'hasOwnProperty'])('%s is an ordinary key', (code) => {
    const added = withEmoji(JSON.parse('{"images":{"a":{"url":"mxc://x/a"}}}'), code, 'mxc://x/p');
    const images = added.images as Record<string, unknown>;
    expect(Object.getPrototypeOf(images)).toBe(Object.prototype);
    expect(Object.keys(images)).toEqual(['a', code]);
    const sent = JSON.parse(JSON.stringify(added)) as { images: Record<string, unknown> };
    expect(Object.hasOwn(sent.images, code)).toBe(true);
    const removed = withoutEmoji(sent, code)!;
    expect(Object.keys(removed.images as object)).toEqual(['a']);
    expect(withoutEmoji({ images: {} }, code)).toBeNull();
  });
});
