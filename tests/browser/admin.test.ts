// The administration dialogs in Chromium against the test homeserver: the
// real page signed in for real, real peers reading what the page wrote, and
// the homeserver's request log for what was (and was not) sent.
import { describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { AdminHarness } from '../../testing/browser/harnesses/admin/harness';
import { Peer, waitFor } from '../../testing/peer/peer';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('admin', { homeserver: hs });

const WAIT = { timeout: 15_000, polling: 50 };
// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
const png = (name: string, salt = 0) => ({ name, mimeType: 'image/png', buffer: Buffer.concat([PNG, Buffer.from([salt])]) });

async function openAs(user: TestUser, prepare?: (context: BrowserContext) => Promise<void>): Promise<Page> {
  const page = await chromium.signIn(user, { prepare });
  return page;
}

const peer = (name: string) => chromium.peer(name);

const { run: h } = inPage<AdminHarness>('__admin');

async function openRoomSettings(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __admin: AdminHarness }).__admin.hasRoom(id), roomId, WAIT);
  await h(page, (x, id) => x.openRoomSettings(id as string), roomId);
  await page.waitForSelector(`[data-room-settings="${roomId}"]`, WAIT);
}

async function openSpaceSettings(page: Page, spaceId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __admin: AdminHarness }).__admin.hasRoom(id), spaceId, WAIT);
  await h(page, (x, id) => x.openSpaceSettings(id as string), spaceId);
  await page.waitForSelector(`[data-space-settings="${spaceId}"]`, WAIT);
}

/** The state content a peer has synced, or undefined. */
const stateOf = (p: Peer, roomId: string, type: string, key = '') => p.client.getRoom(roomId)?.currentState.getStateEvents(type, key)?.getContent();

/** Waits until the peer's synced state satisfies `check`. */
const peerSees = (p: Peer, roomId: string, type: string, check: (content: Record<string, unknown> | undefined) => boolean, key = '') =>
  waitFor(`${p.userId} sees ${type} in ${roomId}`, () => check(stateOf(p, roomId, type, key)));

/** State writes the user sent to the room. */
const stateWrites = (user: TestUser, roomId: string, type = '[^/]+') =>
  hs()
    .requestsTo('PUT', new RegExp(`^/_matrix/client/v3/rooms/${roomId.replace(/[.$!]/g, '\\$&')}/state/${type}`))
    .filter((r) => r.userId === user.userId);

const uploads = (user: TestUser) =>
  hs()
    .requestsTo('POST', /\/media\/v3\/upload$/)
    .filter((r) => r.userId === user.userId);

const tab = (page: Page, id: string) => page.click(`[data-settings-dialog-tab="${id}"]`);

async function chooseOption(page: Page, scope: string, label: string): Promise<void> {
  await page.click(`${scope} button[aria-haspopup="listbox"]`);
  await page.click(`${scope} [role="option"]:has-text("${label}")`);
}

describe('modal host', () => {
  test('dialogs load on first opening only, once; an unknown id shows nothing; a module that cannot be fetched says so in its place and is fetched at its next opening, while the other dialogs work', async () => {
    const user = newUser(hs());
    const room = hs().seed.room({ creator: user.userId, name: 'host-room', preset: 'public_chat' });
    const space = hs().seed.space({ creator: user.userId, name: 'Host Space', preset: 'public_chat' });
    const fetched: string[] = [];
    const page = await openAs(user, async (ctx) => {
      ctx.on('request', (r) => fetched.push(new URL(r.url()).pathname));
      await ctx.route(/space-settings-modal/, (route) => route.abort('failed'));
    });
    const dialogModules = () => fetched.filter((p) => /(room-settings-modal|space-settings-modal|emoji-management-tab)/.test(p));
    await page.waitForFunction((id) => (window as unknown as { __admin: AdminHarness }).__admin.hasRoom(id), room, WAIT);
    expect(dialogModules()).toEqual([]);

    for (const id of ['noSuchDialog', 'constructor', '__proto__']) {
      await h(page, (x, i) => x.openModal(i as string), id);
      await page.waitForTimeout(100);
      expect(await page.locator('[role="dialog"]').count()).toBe(0);
    }

    await openRoomSettings(page, room);
    const first = dialogModules();
    expect(first.some((p) => p.includes('room-settings-modal'))).toBe(true);
    await h(page, (x) => x.closeModal());
    await page.waitForSelector('[data-room-settings]', { state: 'detached' });
    await openRoomSettings(page, room);
    expect(dialogModules()).toEqual(first);

    await h(page, (x, id) => x.openSpaceSettings(id as string), space);
    await page.waitForSelector('[role="dialog"] [data-load-failed]', WAIT);
    expect(await page.innerText('[data-load-failed]')).toBe('This part of Vexlorin could not be loaded. Check your connection and open it again.');
    expect(await page.locator('[data-space-rail]').count()).toBe(1);
    expect(await page.locator('[data-layout="desktop"]').count()).toBe(1);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"]', { state: 'detached', ...WAIT });

    // The other dialogs open as before; the failed one is fetched again at its next opening.
    await openRoomSettings(page, room);
    await h(page, (x) => x.closeModal());
    await page.context().unroute(/space-settings-modal/);
    await h(page, (x, id) => x.openSpaceSettings(id as string), space);
    await page.waitForSelector(`[data-space-settings="${space}"]`, WAIT);
  });
});

describe('room settings', () => {
  test('name and topic keep a restricted rule; a level change writes the rule and the access level; icon, invite, roles, kick, ban and bridges', async () => {
    const owner = newUser(hs());
    const seed = hs().seed;
    const reader = await peer('reader');
    const [kicked, banned, invitee] = ['kicked', 'banned', 'invitee'].map((n) => seed.user({ username: `${n}-${owner.name}` }).userId);
    const room = seed.room({
      creator: owner.userId,
      name: 'general',
      preset: 'private_chat',
      members: [reader.userId, kicked, banned],
      power_level_content_override: { users: { [owner.userId]: 100, [reader.userId]: 50 } },
      initial_state: [{ type: 'm.room.join_rules', content: { join_rule: 'restricted', allow: [] } }],
    });
    await reader.waitForRoom(room);
    const page = await openAs(owner);
    await openRoomSettings(page, room);

    // Name and topic: the restricted rule stays.
    await page.fill('input[data-room-settings-name]', 'lobby');
    await page.fill('textarea[data-room-settings-topic]', 'about things');
    await page.click('[data-room-save]');
    await page.waitForSelector('[data-settings-success] >> text=Settings saved!');
    await page.waitForSelector('[data-room-settings]', { state: 'detached', ...WAIT });
    await peerSees(reader, room, 'm.room.name', (c) => c?.name === 'lobby');
    await peerSees(reader, room, 'm.room.topic', (c) => c?.topic === 'about things');
    expect(stateOf(reader, room, 'm.room.join_rules')).toEqual({ join_rule: 'restricted', allow: [] });
    expect(stateWrites(owner, room).map((r) => r.body)).toEqual([{ name: 'lobby' }, { topic: 'about things' }]);

    // A level change alone shows Save and writes the rule, then the access level.
    await openRoomSettings(page, room);
    expect(await page.locator('[data-room-save]').count()).toBe(0);
    await chooseOption(page, '[data-view-level]', 'Administrator and above');
    await page.click('[data-room-save]');
    await peerSees(reader, room, 'org.vexlorin.room.access', (c) => c?.minPowerLevelToView === 50);
    expect(stateOf(reader, room, 'm.room.join_rules')?.join_rule).toBe('invite');
    expect(
      stateWrites(owner, room)
        .slice(2)
        .map((r) => [r.path.split('/state/')[1], r.body]),
    ).toEqual([
      ['m.room.join_rules/', { join_rule: 'invite' }],
      ['org.vexlorin.room.access/', { minPowerLevelToView: 50 }],
    ]);
    await page.waitForSelector('[data-room-settings]', { state: 'detached', ...WAIT });

    // Icon: an upload over the limit writes nothing; a good one reaches the peer.
    await openRoomSettings(page, room);
    hs().fault({ method: 'POST', path: /\/media\/v3\/upload$/, status: 413, body: { errcode: 'M_TOO_LARGE', error: 'File too large' }, times: 1 });
    await page.setInputFiles('[data-icon-file]', png('big.png'));
    await page.waitForSelector('[data-settings-error] >> text=/too large/i');
    expect(stateWrites(owner, room, 'm\\.room\\.avatar')).toEqual([]);
    await page.setInputFiles('[data-icon-file]', png('icon.png'));
    const avatar = await peerSees(reader, room, 'm.room.avatar', (c) => typeof c?.url === 'string');
    expect(avatar).toBe(true);
    expect(String(stateOf(reader, room, 'm.room.avatar')?.url)).toMatch(/^mxc:\/\/localhost\//);

    // Invite by Enter.
    await page.fill('input[data-invite-input]', `  ${invitee} `);
    await page.press('input[data-invite-input]', 'Enter');
    await page.waitForSelector(`[data-settings-success] >> text=Invited ${invitee}`);
    await reader.waitForMember(room, invitee, 'invite');

    // Bridges: what the peer announced.
    await reader.sendState(
      room,
      'm.bridge',
      {
        bridge: { bot_user_id: '@ircbot:localhost' },
        protocol: { id: 'irc' },
        network: { id: 'libera', name: 'Libera' },
        channel: { name: 'matrix' },
      },
      'irc-libera',
    );
    // The tab reads the bridges each time it is shown: shown again until the page has synced the event.
    await expect
      .poll(async () => {
        await tab(page, 'overview');
        await tab(page, 'bridges');
        await page.waitForSelector('[data-bridges-tab] [data-bridges-empty], [data-bridges-tab] [data-bridge]');
        return page.locator('[data-bridge="irc"]').count();
      }, WAIT)
      .toBe(1);
    await page.waitForSelector('[data-bridge="irc"] >> text=Irc / Libera', WAIT);
    await page.waitForSelector('[data-bridge="irc"] >> text=#matrix');

    // Members: a role change reaches the peer; a refused one shows the old role.
    await tab(page, 'members');
    const row = (userId: string) => `[data-admin-member="${userId}"]`;
    await page.waitForSelector(row(reader.userId), WAIT);
    await chooseOption(page, row(reader.userId), 'Moderator');
    await waitFor(
      'reader is a moderator',
      () => (stateOf(reader, room, 'm.room.power_levels')?.users as Record<string, number>)?.[reader.userId] === 25,
    );
    hs().fault({
      method: 'PUT',
      path: /state\/m\.room\.power_levels/,
      status: 403,
      body: { errcode: 'M_FORBIDDEN', error: 'Refused role' },
      times: 1,
    });
    await chooseOption(page, row(kicked), 'Admin');
    await page.waitForSelector('[data-members-error] >> text=Refused role');
    await page.waitForSelector(`${row(kicked)} [data-admin-role="Member"]`);

    // Kick and ban are asked first, then reach the peer without a reason.
    await page.hover(row(kicked));
    await page.click(`${row(kicked)} [data-member-kick]`);
    await page.waitForSelector(`${row(kicked)} [data-member-confirm="kick"] >> text=Are you sure?`);
    await page.click(`${row(kicked)} [data-member-confirm-yes]`);
    await reader.waitForMember(room, kicked, 'leave');
    await page.hover(row(banned));
    await page.click(`${row(banned)} [data-member-ban]`);
    await page.click(`${row(banned)} [data-member-confirm-yes]`);
    await reader.waitForMember(room, banned, 'ban');
    const removals = hs().requestsTo('POST', new RegExp(`/rooms/${room.replace(/[.$!]/g, '\\$&')}/(kick|ban)$`));
    expect(removals.map((r) => r.body)).toEqual([{ user_id: kicked }, { user_id: banned }]);
  });

  test('refused before sending: nothing is requested and the peer sees nothing changed', async () => {
    const cases = [
      {
        what: 'a moderator with default levels',
        levels: (me: string, them: string) => ({ users: { [them]: 100, [me]: 25 } }),
        act: async (page: Page) => {
          await page.fill('input[data-room-settings-name]', 'renamed');
          await page.click('[data-room-save]');
        },
        text: 'Failed to save changes',
      },
      {
        what: 'name allowed, topic raised to 100',
        levels: (me: string, them: string) => ({ users: { [them]: 100, [me]: 50 }, events: { 'm.room.name': 50, 'm.room.topic': 100 } }),
        act: async (page: Page) => {
          await page.fill('input[data-room-settings-name]', 'renamed');
          await page.fill('textarea[data-room-settings-topic]', 'new topic');
          await page.click('[data-room-save]');
        },
        text: 'Failed to save changes',
      },
      {
        what: 'the emoji pack raised',
        levels: (me: string, them: string) => ({ users: { [them]: 100, [me]: 50 }, events: { 'im.ponies.room_emotes': 100 } }),
        act: async (page: Page) => {
          await tab(page, 'emojis');
          await page.setInputFiles('[data-emoji-file]', png('blob.png'));
          await page.click('[data-emoji-add-button]');
        },
        text: 'Failed to upload emoji',
      },
    ];
    const user = newUser(hs());
    const owner = await peer('owner');
    const rooms: string[] = [];
    for (const c of cases) {
      const room = await owner.createRoom({ name: 'kept', public: true, powerLevels: c.levels(user.userId, owner.userId) });
      hs().seed.join(room, user.userId);
      rooms.push(room);
    }
    const page = await openAs(user);
    for (const [i, { what, act, text }] of cases.entries()) {
      await openRoomSettings(page, rooms[i]);
      await act(page);
      await page.waitForSelector(`[data-room-settings] >> text=${text}`);
      expect([what, stateWrites(user, rooms[i]), uploads(user)]).toEqual([what, [], []]);
      await h(page, (x) => x.closeModal());
    }
    await page.waitForTimeout(300);
    for (const room of rooms) {
      expect(stateWrites(user, room)).toEqual([]);
      expect(stateOf(owner, room, 'm.room.name')?.name).toBe('kept');
      expect(stateOf(owner, room, 'm.room.topic')).toBeUndefined();
    }
    expect(uploads(user)).toEqual([]);
  });

  test('a refusal the client could not foresee keeps the first write and shows the error', async () => {
    const user = newUser(hs());
    const reader = await peer('reader');
    const room = hs().seed.room({ creator: user.userId, name: 'first', preset: 'public_chat', members: [reader.userId] });
    await reader.waitForRoom(room);
    const page = await openAs(user);
    await openRoomSettings(page, room);
    hs().fault({ method: 'PUT', path: /state\/m\.room\.topic/, status: 403, body: { errcode: 'M_FORBIDDEN', error: 'Topic refused' } });
    await page.fill('input[data-room-settings-name]', 'second');
    await page.fill('textarea[data-room-settings-topic]', 'never');
    await page.click('[data-room-save]');
    await page.waitForSelector('[data-settings-error] >> text=Topic refused');
    await peerSees(reader, room, 'm.room.name', (c) => c?.name === 'second');
    expect(stateOf(reader, room, 'm.room.topic')).toBeUndefined();
    expect(await page.locator('[data-room-settings]').count()).toBe(1);
  });
});

describe('space settings', () => {
  test('name, description and icon in one save; invite; role colours; leaving keeps the channels', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const reader = await peer('reader');
    const invitee = seed.user({ username: `guest-${user.name}` }).userId;
    const channel = seed.room({ creator: user.userId, name: 'channel', preset: 'public_chat', members: [reader.userId] });
    const space = seed.space({ creator: user.userId, name: 'Guild', preset: 'public_chat', members: [reader.userId], children: [channel] });
    await reader.waitForRoom(space);
    const page = await openAs(user);
    await openSpaceSettings(page, space);

    await page.setInputFiles('[data-icon-file]', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('x') });
    await page.waitForSelector('[data-settings-error] >> text=Please select an image file');
    expect(uploads(user)).toEqual([]);
    await page.fill('input[data-space-name]', '  Guild Hall ');
    await page.fill('textarea[data-space-description]', 'A place');
    await page.setInputFiles('[data-icon-file]', png('icon.png'));
    await page.waitForFunction(() => !document.querySelector('[data-change-icon]')?.hasAttribute('disabled'));
    await page.click('[data-space-save]');
    await page.waitForSelector('[data-settings-success] >> text=Settings saved!');
    await peerSees(reader, space, 'm.room.avatar', (c) => typeof c?.url === 'string');
    expect(stateOf(reader, space, 'm.room.name')?.name).toBe('Guild Hall');
    expect(stateOf(reader, space, 'm.room.topic')?.topic).toBe('A place');
    await page.waitForSelector('[data-space-settings]', { state: 'detached', ...WAIT });

    await openSpaceSettings(page, space);
    await page.fill('input[data-invite-input]', invitee);
    await page.click('[data-invite-button]');
    await reader.waitForMember(space, invitee, 'invite');

    await tab(page, 'roles');
    expect(await page.locator('[data-custom-colors]').count()).toBe(0);
    await page.click('[data-role-row="Admin"] button[title="#3b82f6"]');
    expect(await h(page, (x, id) => x.roleColors(id as string), space)).toEqual({ Admin: '#3b82f6' });
    await page.click('[data-role-reset="Admin"]');
    expect(await h(page, (x, id) => x.roleColors(id as string), space)).not.toHaveProperty('Admin');
    expect(await page.locator('[data-custom-colors]').count()).toBe(0);

    await page.click('[data-leave-space]');
    await page.click('[data-leave-space-confirm]');
    await reader.waitForMember(space, user.userId, 'leave');
    await page.waitForSelector('[data-space-settings]', { state: 'detached' });
    expect(await h(page, (x) => [x.activeModal(), x.selectedSpace()])).toEqual([null, null]);
    await page.waitForTimeout(500);
    expect(reader.client.getRoom(channel)?.getMember(user.userId)?.membership).toBe('join');
  });
});

describe('custom emoji', () => {
  test('add, replace, "__proto__" as a code, and deleting the last; the foreign pack and unknown fields stay', async () => {
    const user = newUser(hs());
    const reader = await peer('reader');
    const foreignPack = { display_name: 'Theirs', 'x.meta': 1 };
    const room = hs().seed.room({
      creator: user.userId,
      name: 'emoji',
      preset: 'public_chat',
      members: [reader.userId],
      initial_state: [
        {
          type: 'im.ponies.room_emotes',
          content: {
            images: { old: { url: 'mxc://localhost/old', 'x.extra': true } },
            pack: foreignPack,
            'x.unknown': [1],
          },
        },
      ],
    });
    await reader.waitForRoom(room);
    const page = await openAs(user);
    await openRoomSettings(page, room);
    await tab(page, 'emojis');
    await page.waitForSelector('[data-custom-emoji="old"]', WAIT);
    const pack = () =>
      stateOf(reader, room, 'im.ponies.room_emotes') as { images: Record<string, { url: string }>; pack: unknown; 'x.unknown': unknown } | undefined;
    const lastWrite = () => stateWrites(user, room, 'im\\.ponies\\.room_emotes').at(-1)?.body as { images: Record<string, unknown> };

    await page.setInputFiles('[data-emoji-file]', png('Blob.Face.png'));
    expect(await page.inputValue('[data-emoji-shortcode]')).toBe('blob_face');
    await page.click('[data-emoji-add-button]');
    await page.waitForSelector('[data-emoji-success] >> text=Added :blob_face:');
    await waitFor('blob_face', () => pack()?.images.blob_face);
    expect(pack()).toMatchObject({
      pack: foreignPack,
      'x.unknown': [1],
      images: { old: { url: 'mxc://localhost/old', 'x.extra': true } },
    });
    const firstUrl = pack()!.images.blob_face.url;

    await page.fill('[data-emoji-shortcode]', 'blob_face');
    await page.setInputFiles('[data-emoji-file]', png('other.png', 1));
    await page.click('[data-emoji-add-button]');
    await waitFor('replaced', () => pack()?.images.blob_face.url !== firstUrl);

    await page.fill('[data-emoji-shortcode]', '__proto__');
    await page.setInputFiles('[data-emoji-file]', png('p.png', 2));
    await page.click('[data-emoji-add-button]');
    await page.waitForSelector('[data-emoji-success] >> text=Added :__proto__:');
    expect(Object.keys(lastWrite().images)).toEqual(['old', 'blob_face', '__proto__']);
    await page.waitForSelector('[data-custom-emoji="__proto__"]', WAIT);

    for (const code of ['__proto__', 'blob_face', 'old']) {
      await page.click(`[data-emoji-delete="${code}"]`);
      await page.waitForSelector(`[data-custom-emoji="${code}"]`, { state: 'detached', ...WAIT });
    }
    await page.waitForSelector('[data-emoji-empty] >> text=No custom emojis yet.');
    expect(lastWrite()).toEqual({ images: {}, pack: foreignPack, 'x.unknown': [1] });
    await waitFor('empty pack', () => pack() && Object.keys(pack()!.images).length === 0);
  });
});
