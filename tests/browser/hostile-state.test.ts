// Hostile but protocol-valid events and state from another user, posted by a
// real peer through the test homeserver and opened on the real page in
// Chromium: invalid edits, replies to what cannot be loaded, names with
// direction overrides and of absurd width, and space state that tries to
// steer joins and sections.

import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { ConversationHarness } from '../../testing/browser/harnesses/conversation/harness';
import { HEART_CHAIN_ROOM_NAME, SKIN_TONE_ROOM_NAME } from '../../testing/fixtures/hostile-names';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('conversation', { homeserver: hs });

const WAIT = { timeout: 15_000, polling: 50 };

async function openAs(user: TestUser): Promise<Page> {
  const page = await chromium.signIn(user, { prepare: chromium.refuseDialogs });
  return page;
}

const peer = (name: string) => chromium.peer(name);

const { run: h } = inPage<ConversationHarness>('__conv');

async function openRoom(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __conv: ConversationHarness }).__conv.rooms().includes(id), roomId, WAIT);
  await h(page, (x, id) => x.selectRoom(id as string), roomId);
  await page.waitForSelector(`[data-timeline="${roomId}"]`, WAIT);
}

const row = (page: Page, eventId: string) => page.locator(`[data-timeline] [data-event-id="${eventId}"]`);

const INVALID_NEW_CONTENT: [string, unknown][] = [
  ['missing', undefined],
  ['a string', 'replaced'],
  ['a number', 42],
  ['a list', [{ msgtype: 'm.text', body: 'replaced' }]],
  ['null', null],
  ['an object without body', { msgtype: 'm.text' }],
  ['an object with a number body', { msgtype: 'm.text', body: 7 }],
  ['an object without msgtype', { body: 'replaced' }],
];

describe('hostile events in a room', () => {
  test('invalid edits are ignored; replies to what cannot be loaded say so, fetching nothing from other rooms', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Hostile', preset: 'public_chat', members: [user.userId] });
    const elsewhere = hs().seed.room({ creator: bob.userId, name: 'Elsewhere', preset: 'private_chat' });
    await bob.waitForRoom(room);
    await bob.waitForRoom(elsewhere);
    const page = await openAs(user);
    await openRoom(page, room);

    // Sent in steps, each waited for: a burst larger than a sync's timeline
    // limit would leave a gap before it in the page's live timeline.
    const original = await bob.sendText(room, 'the original words');
    await row(page, original).getByText('the original words').waitFor(WAIT);
    for (const [, newContent] of INVALID_NEW_CONTENT) {
      const content: Record<string, unknown> = {
        msgtype: 'm.text',
        body: '* replaced',
        'm.relates_to': { rel_type: 'm.replace', event_id: original },
      };
      if (newContent !== undefined) content['m.new_content'] = newContent;
      await bob.client.sendEvent(room, 'm.room.message' as never, content as never);
    }
    // An edit of an edit: the first edit is valid and shows; the second aims at the edit itself.
    const firstEdit = await bob.edit(room, original, 'edited once');
    await row(page, original).getByText('edited once').waitFor(WAIT);
    await bob.edit(room, firstEdit, 'edited through the edit');

    const gone = await bob.sendText(room, 'to be taken back');
    await bob.redact(room, gone);
    await row(page, gone).locator('[data-notice="deleted"]').waitFor(WAIT);
    const far = await bob.sendText(elsewhere, 'in a room the user is not in');
    const toMissing = await bob.sendText(room, 'reply to nothing', { replyTo: `$missing-event:${bob.userId.split(':')[1]}` });
    const toDeleted = await bob.sendText(room, 'reply to a deleted one', { replyTo: gone });
    const toFar = await bob.sendText(room, 'reply across rooms', { replyTo: far });
    const last = await bob.sendText(room, 'the last one');
    await row(page, last).getByText('the last one').waitFor(WAIT);

    expect(await row(page, original).innerText()).toContain('edited once');
    expect(await row(page, original).innerText()).not.toContain('replaced');
    expect(await page.locator('[data-timeline]').innerText()).not.toContain('edited through the edit');

    for (const id of [original, toMissing, toDeleted, toFar]) await row(page, id).waitFor(WAIT);
    for (const [id, status, text] of [
      [toMissing, 'missing', 'Unable to load the original message.'],
      [toDeleted, 'deleted', 'This message was deleted.'],
      [toFar, 'missing', 'Unable to load the original message.'],
    ]) {
      const quote = row(page, id).locator('[data-reply-quote]');
      expect(await quote.getAttribute('data-reply-quote')).toBe(status);
      expect(await quote.innerText()).toContain(text);
    }
    expect(hs().requests.filter((r) => r.userId === user.userId && r.path.includes(elsewhere))).toEqual([]);
  });

  test('a name with a direction override and absurd width stays inside its box and reorders nothing', async () => {
    const user = newUser(hs());
    const bob = await peer('mallory');
    // Three members: a channel, not a direct message.
    const third = hs().seed.user({ username: `third-${user.name}` }).userId;
    const room = hs().seed.room({ creator: bob.userId, name: 'plain', preset: 'public_chat', members: [user.userId, third] });
    await bob.waitForRoom(room);
    const name = '\u202E' + 'W'.repeat(5_000);
    await bob.sendState(room, 'm.room.name', { name });
    const page = await openAs(user);
    await openRoom(page, room);
    // Drawn cut to what any box can show, with an ellipsis.
    const shown = '\u202E' + 'W'.repeat(255) + '\u2026';
    await page.waitForFunction((n) => document.querySelector('[data-channel-label]')?.textContent === n, shown, WAIT);

    await page.click('button[title="Channel Settings"]');
    const title = page.locator('[role="dialog"] h2');
    await title.waitFor(WAIT);
    const boxes = await title.evaluate((h2) => {
      const dialog = h2.closest('[role="dialog"]')!.firstElementChild!.getBoundingClientRect();
      const bdi = h2.querySelector('bdi')!;
      const suffix = h2.querySelector('[data-named-title] > span:last-child')!;
      const rect = (e: Element) => e.getBoundingClientRect();
      return {
        dialog: { left: dialog.left, right: dialog.right },
        name: { left: rect(bdi).left, right: rect(bdi).right },
        suffix: { left: rect(suffix).left, right: rect(suffix).right, text: suffix.textContent },
        isolated: getComputedStyle(bdi).unicodeBidi,
        ellipsis: getComputedStyle(bdi).textOverflow,
      };
    });
    expect(boxes.isolated).toBe('isolate');
    expect(boxes.ellipsis).toBe('ellipsis');
    expect(boxes.suffix.text).toBe(' \u2014 Settings');
    // The suffix follows the name, left to right, and both stay within the dialog.
    expect(boxes.suffix.left).toBeGreaterThanOrEqual(boxes.name.right - 1);
    expect(boxes.name.left).toBeGreaterThanOrEqual(boxes.dialog.left);
    expect(boxes.suffix.right).toBeLessThanOrEqual(boxes.dialog.right);

    const sidebarName = await page.$eval('[data-channel-label]', (el) => ({
      tag: el.tagName,
      width: el.getBoundingClientRect().width,
      sidebar: el.closest('[data-channel-sidebar]')!.getBoundingClientRect().width,
    }));
    expect(sidebarName.tag).toBe('BDI');
    expect(sidebarName.width).toBeLessThan(sidebarName.sidebar);
  });
  test('a sender whose name draws nothing (255 variation selectors) is shown by id in the sender line and the member list', async () => {
    const user = newUser(hs());
    const bob = await peer('mallory');
    const room = hs().seed.room({ creator: bob.userId, name: 'blank', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    await bob.sendState(room, 'm.room.member', { membership: 'join', displayname: '\uFE0F'.repeat(255) }, bob.userId);
    const sent = await bob.sendText(room, 'nobody here');
    const page = await openAs(user);
    await openRoom(page, room);
    await h(page, (x) => x.showMemberSidebar());

    const sender = row(page, sent).locator('[data-sender]');
    await sender.waitFor({ state: 'attached', timeout: 15_000 });
    await expect.poll(() => sender.textContent(), { timeout: 15_000 }).toBe(bob.userId);
    expect(await sender.isVisible()).toBe(true);
    const listed = page.locator(`[data-member-sidebar="${room}"] [data-member="${bob.userId}"] [data-member-name]`);
    await listed.waitFor(WAIT);
    expect(await listed.textContent()).toBe(bob.userId);
  });

  test('invites to rooms named with one character of 15,000 skin tones or of 10,000 joined hearts draw a few images and characters', async () => {
    const user = newUser(hs());
    const mallory = hs().seed.user({ username: `rf-${user.name}` }).userId;
    const page = await openAs(user);
    // Sent once the user is signed in: they arrive by sync.
    const rooms = [SKIN_TONE_ROOM_NAME, HEART_CHAIN_ROOM_NAME].map((name) => {
      const room = hs().seed.room({ creator: mallory, name, preset: 'private_chat' });
      hs().seed.invite(room, mallory, user.userId);
      return room;
    });
    for (const room of rooms) await page.waitForSelector(`[data-invite="${room}"]`, WAIT);
    const drawn = await page.evaluate(() => ({
      images: document.images.length,
      invites: [...document.querySelectorAll('[data-invite]')].map((el) => el.textContent!.length),
    }));
    expect(drawn.images).toBeLessThanOrEqual(100);
    expect(drawn.invites).toHaveLength(2);
    for (const length of drawn.invites) expect(length).toBeLessThanOrEqual(600);
  });

  test('a member name with a direction override is isolated in the member list and the members tab', async () => {
    const user = newUser(hs());
    const bob = await peer('mallory');
    const room = hs().seed.room({ creator: bob.userId, name: 'names', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    // Unterminated: without isolation it would also reverse what follows it.
    const name = 'invoice\u202Egpj.exe';
    await bob.sendState(room, 'm.room.member', { membership: 'join', displayname: name }, bob.userId);
    const page = await openAs(user);
    await openRoom(page, room);
    await h(page, (x) => x.showMemberSidebar());

    // Each place: the name is an isolated, cut element, and the text that
    // follows it (the role badge) still lies to its right.
    const placement = (nameSelector: string, nextSelector: string) =>
      page.evaluate(
        ([n, next]) => {
          const el = document.querySelector(n)!;
          const after = document.querySelector(next)!;
          return {
            tag: el.tagName,
            text: el.textContent!,
            isolated: getComputedStyle(el).unicodeBidi,
            ellipsis: getComputedStyle(el).textOverflow,
            nameRight: el.getBoundingClientRect().right,
            nextLeft: after.getBoundingClientRect().left,
          };
        },
        [nameSelector, nextSelector] as const,
      );
    // The shown name keeps its characters in stored order, without the override.
    const expected = {
      tag: 'BDI',
      text: expect.stringMatching(/^invoicegpj\.exe[^\u202A-\u202E\u2066-\u2069]*$/),
      isolated: 'isolate',
      ellipsis: 'ellipsis',
    };

    const sidebarRow = `[data-member-sidebar="${room}"] [data-member="${bob.userId}"]`;
    await page.waitForFunction((sel) => document.querySelector(`${sel} [data-member-name]`)?.textContent?.startsWith('invoice'), sidebarRow, WAIT);
    const sidebar = await placement(`${sidebarRow} [data-member-name]`, `${sidebarRow} [data-role-badge]`);
    expect(sidebar).toMatchObject(expected);
    expect(sidebar.nextLeft).toBeGreaterThanOrEqual(sidebar.nameRight - 1);

    await h(page, (x, id) => x.openRoomSettings(id as string), room);
    await page.click('[data-settings-dialog-tab="members"]');
    const tabRow = `[data-admin-member="${bob.userId}"]`;
    await page.waitForSelector(`${tabRow} [data-member-name]`, WAIT);
    const tab = await placement(`${tabRow} [data-member-name]`, `${tabRow} [data-admin-role]`);
    expect(tab).toMatchObject(expected);
    expect(tab.nextLeft).toBeGreaterThanOrEqual(tab.nameRight - 1);
  });
});

describe('hostile space state', () => {
  test('children: only room ids are joined, via only server names; sections: a room once, reserved and ill-formed section ids ignored', async () => {
    const user = newUser(hs());
    const bob = await peer('admin');
    const seed = hs().seed;
    const space = seed.space({ creator: bob.userId, name: 'Guild', preset: 'public_chat', members: [user.userId], children: [] });
    const good = seed.room({ creator: bob.userId, name: 'good-channel', preset: 'public_chat' });
    const steered = seed.room({ creator: bob.userId, name: 'steered-channel', preset: 'public_chat' });
    await bob.waitForRoom(space);
    const server = bob.userId.split(':').slice(1).join(':');
    await bob.sendState(space, 'm.space.child', { via: [server] }, good);
    await bob.sendState(space, 'm.space.child', { via: ['attacker.example/steal?x=', server] }, steered);
    await bob.sendState(space, 'm.space.child', { via: [server] }, '<img src=x onerror=alert(1)>');
    await bob.sendState(space, 'm.space.child', { via: ['attacker.example'] }, `#alias:${server}`);
    await bob.sendState(space, 'org.vexlorin.space.categories', {
      categories: [
        { id: '__proto__', name: '__proto__', channelIds: [good] },
        { id: '__PROTO__', name: '__PROTO__', channelIds: [good, steered] },
        { id: 'constructor', name: 'constructor', channelIds: [good, steered] },
        { id: 'cat_x', name: 'toString', channelIds: [good] },
      ],
      sectionOrder: ['__proto__', '__PROTO__', 'constructor', '__TEXT', 'cat_x', '__text', '__voice'],
    });

    const page = await openAs(user);
    for (const id of [good, steered]) {
      await page.waitForFunction((r) => (window as unknown as { __conv: ConversationHarness }).__conv.rooms().includes(r), id, WAIT);
    }
    const joins = hs().requestsTo('POST', '/_matrix/client/v3/join/*');
    expect(joins.map((j) => j.path.slice('/_matrix/client/v3/join/'.length)).sort()).toEqual([good, steered].sort());
    expect(joins.find((j) => j.path.endsWith(good))!.url).toContain(`server_name=${encodeURIComponent(server)}`);
    expect(joins.find((j) => j.path.endsWith(steered))!.url).not.toContain('server_name');

    await h(page, (x, id) => x.selectSpace(id as string), space);
    await page.waitForFunction(() => document.querySelectorAll('[data-channel-label]').length >= 2, undefined, WAIT);
    const listed = await page.$$eval('[data-channel-label]', (els) => els.map((e) => e.textContent));
    expect(listed.filter((n) => n === 'good-channel')).toHaveLength(1);
    expect(listed.filter((n) => n === 'steered-channel')).toHaveLength(1);
    // Sections under reserved or ill-formed ids, in any case, are ignored: the
    // well-formed one keeps the room they all claim, the other room stays in
    // the built-in text section.
    const sections = await page.$$eval('[data-section-id]', (els) =>
      els.map((e) => [e.getAttribute('data-section-id'), [...e.querySelectorAll('[data-channel-label]')].map((l) => l.textContent)]),
    );
    expect(sections).toEqual([
      ['cat_x', ['good-channel']],
      ['__text', ['steered-channel']],
    ]);
  });
});
