// The navigation views in Chromium against the test homeserver: the real page
// signed in for real, other users played by the homeserver's seeding and by
// real peers. Drags use real pointer input.

import { describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { NavigationHarness } from '../../testing/browser/harnesses/navigation/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('navigation', {
  homeserver: hs,
  launch: () => ({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'] }),
});
let context: BrowserContext | undefined;

const WAIT = { timeout: 15_000, polling: 50 };
const PNG_PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

async function openAs(user: TestUser, init?: () => void): Promise<Page> {
  const page = await chromium.signIn(user, { permissions: ['clipboard-read', 'clipboard-write', 'microphone'], init });
  context = page.context();
  await page.waitForSelector('[data-space-rail]', WAIT);
  return page;
}

const peer = (name: string) => chromium.peer(name);

const { run: h } = inPage<NavigationHarness>('__nav');

function until(page: Page, f: (h: NavigationHarness, arg: unknown) => unknown, arg?: unknown): Promise<unknown> {
  return page.waitForFunction(
    ([src, a]) => new Function('h', 'arg', `return (${src})(h, arg);`)((window as unknown as { __nav: NavigationHarness }).__nav, a),
    [f.toString(), arg] as const,
    WAIT,
  );
}

const badgeOf = (page: Page, spaceId: string) => page.locator(`[data-space-rail] div.relative:has([data-space-icon="${spaceId}"]) [data-rail-badge]`);
const homeBadge = (page: Page) => page.locator('[data-space-rail] div.relative:has([data-rail-home]) [data-rail-badge]');

/** Whether the element's box lies wholly inside the window. */
const wholeInWindow = (page: Page, selector: string) =>
  page.$eval(selector, (el) => {
    const b = el.getBoundingClientRect();
    return b.top >= 0 && b.left >= 0 && b.bottom <= window.innerHeight && b.right <= window.innerWidth;
  });

describe('space rail', () => {
  test('badges follow messages and leave out left rooms; the menu copies the id, stays whole at the bottom edge, and hides the space', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const alice = seed.user({ username: `alice-${user.name}` }).userId;
    const lobby = seed.room({ creator: alice, name: 'lobby', preset: 'public_chat', members: [user.userId] });
    const carol = seed.user({ username: `carol-${user.name}` }).userId;
    const homeRoom = seed.room({ creator: alice, name: 'chat', preset: 'public_chat', members: [user.userId, carol] });
    const space = seed.space({ creator: alice, name: 'Guild Hall', preset: 'public_chat', members: [user.userId], children: [lobby] });
    const page = await openAs(user);
    await page.waitForSelector(`[data-space-icon="${space}"]`, WAIT);
    expect(await page.innerText(`[data-space-icon="${space}"]`)).toBe('GH');

    seed.messages(lobby, alice, 100);
    seed.messages(homeRoom, alice, 2);
    await badgeOf(page, space).waitFor(WAIT);
    await expect.poll(() => badgeOf(page, space).innerText(), WAIT).toBe('99+');
    // Home is selected: its own badge shows once another entry is.
    await h(page, (x, id) => x.selectSpace(id as string), space);
    await expect.poll(() => homeBadge(page).innerText(), WAIT).toBe('2');

    // A left room's last count goes from the total.
    seed.leave(homeRoom, user.userId);
    await homeBadge(page).waitFor({ state: 'detached', ...WAIT });

    // The menu near the bottom edge is moved up into the window.
    const icon = await page.locator(`[data-space-icon="${space}"]`).boundingBox();
    await page.setViewportSize({ width: 1000, height: Math.round(icon!.y + icon!.height + 20) });
    await page.click(`[data-space-icon="${space}"]`, { button: 'right' });
    await page.waitForSelector('[data-floating-menu="space"]');
    expect(await wholeInWindow(page, '[data-floating-menu="space"]')).toBe(true);
    await page.getByRole('menuitem', { name: 'Copy ID' }).click();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(space);

    await page.click(`[data-space-icon="${space}"]`, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Hide Server' }).click();
    await page.waitForSelector(`[data-space-icon="${space}"]`, { state: 'detached' });
  });
});

describe('channel drag and drop', () => {
  test('local order, shared moves the peer sees, a click by a small move, and a refused save shows the old order', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const other = await peer('mod');
    const t = ['alpha', 'bravo', 'charlie'].map((name) => seed.room({ creator: user.userId, name, preset: 'public_chat', members: [other.userId] }));
    const [c1, c2] = ['games', 'music'].map((name) => seed.room({ creator: user.userId, name, preset: 'public_chat', members: [other.userId] }));
    const space = seed.space({ creator: user.userId, name: 'Club', preset: 'public_chat', members: [other.userId], children: [...t, c1, c2] });
    seed.state(space, user.userId, 'org.vexlorin.space.categories', {
      categories: [
        { id: 'cat_a', name: 'Play', channelIds: [c1] },
        { id: 'cat_b', name: 'Listen', channelIds: [c2] },
      ],
      sectionOrder: ['__text', 'cat_a', 'cat_b', '__voice'],
    });
    const page = await openAs(user);
    await page.waitForSelector(`[data-space-icon="${space}"]`, WAIT);
    await page.click(`[data-space-icon="${space}"]`);
    await page.waitForSelector(`[data-channel-id="${c2}"]`, WAIT);
    const order = (cat: string) => page.$$eval(`[data-channel-cat="${cat}"]`, (els) => els.map((e) => e.getAttribute('data-channel-id')));
    const center = async (sel: string) => {
      const b = (await page.locator(sel).first().boundingBox())!;
      return { x: b.x + b.width / 2, y: b.y + b.height / 2, b };
    };
    const drag = async (from: string, to: { x: number; y: number }) => {
      const a = await center(from);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      for (let k = 1; k <= 5; k++) await page.mouse.move(a.x + ((to.x - a.x) * k) / 5, a.y + ((to.y - a.y) * k) / 5);
      await page.mouse.up();
    };
    const stateWrites = () => hs().requestsTo('PUT', /\/state\/org\.vexlorin\.space\.categories/).length;

    // Within "Text Channels": the first below the third, leaving the sidebar sideways on the way.
    const third = await center(`[data-channel-id="${t[2]}"]`);
    await drag(`[data-channel-id="${t[0]}"]`, { x: third.x + 600, y: third.b.y + third.b.height - 2 });
    await expect.poll(() => order('__text')).toEqual([t[1], t[2], t[0]]);
    const record = await page.evaluate(() => JSON.parse(localStorage.getItem('vexlorin-channel-order')!));
    expect(record.state.orderBySpace[space].text).toEqual([t[1], t[2], t[0]]);
    expect(stateWrites()).toBe(0);

    // A 4 px move is a click: the room opens, nothing is written.
    const second = await center(`[data-channel-id="${t[2]}"]`);
    await page.mouse.move(second.x, second.y);
    await page.mouse.down();
    await page.mouse.move(second.x, second.y + 4);
    await page.mouse.up();
    await until(page, (x, id) => x.selectedRoom() === id, t[2]);
    expect(await order('__text')).toEqual([t[1], t[2], t[0]]);

    // Between custom sections: the peer sees the categories event.
    const target = await center(`[data-channel-id="${c2}"]`);
    await drag(`[data-channel-id="${c1}"]`, { x: target.x, y: target.b.y + 2 });
    await other.waitForEvent(
      space,
      (e) =>
        e.getType() === 'org.vexlorin.space.categories' && JSON.stringify(e.getContent().categories?.[1]?.channelIds) === JSON.stringify([c1, c2]),
      'categories with the channel moved',
    );

    // A section by its heading's margin, above "Text Channels".
    const top = await center('[data-section-id="__text"]');
    const heading = (await page.locator('[data-section-heading="cat_b"]').boundingBox())!;
    const grip = { x: heading.x + heading.width - 3, y: heading.y + heading.height / 2 };
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    for (let k = 1; k <= 5; k++) await page.mouse.move(grip.x, grip.y + ((top.b.y + 2 - grip.y) * k) / 5);
    await page.mouse.up();
    await other.waitForEvent(
      space,
      (e) => e.getType() === 'org.vexlorin.space.categories' && e.getContent().sectionOrder?.[0] === 'cat_b',
      'section order with the section first',
    );

    // The homeserver refuses (403): the old order shows again.
    hs().fault({ method: 'PUT', path: /\/state\/org\.vexlorin\.space\.categories/, status: 403 });
    const before = await order('cat_b');
    const into = await center('[data-empty-section="cat_a"]');
    await drag(`[data-channel-id="${c2}"]`, into);
    await hs().waitForRequest({ method: 'PUT', path: /\/state\/org\.vexlorin\.space\.categories/ });
    await expect.poll(() => order('cat_b')).toEqual(before);
  });
});

describe('channel menu', () => {
  test('Mark as Read sends a public receipt, or a private one with receipts off; favourite, mute; settings and leave act on the room under the pointer', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const alice = seed.user({ username: `alice-${user.name}` }).userId;
    const carol = seed.user({ username: `carol-${user.name}` }).userId;
    const [a, b, c] = ['north', 'south', 'east'].map((name) =>
      seed.room({ creator: alice, name, preset: 'public_chat', members: [user.userId, carol] }),
    );
    const page = await openAs(user);
    await page.waitForSelector(`[data-channel-id="${c}"]`, WAIT);
    const menuOn = async (roomId: string, name: string) => {
      await page.click(`[data-channel-id="${roomId}"] button`, { button: 'right' });
      await page.getByRole('menuitem', { name }).click();
    };

    seed.messages(a, alice, 2);
    await until(page, (x, id) => x.unread(id as string) === 2, a);
    // The homeserver takes its time with the receipt, so its count stays 2 for
    // a while: a sync pass for another room meanwhile keeps the badge cleared.
    hs().fault({ method: 'POST', path: /\/receipt\/m\.read\//, delayMs: 3_000, times: 1 });
    await menuOn(a, 'Mark as Read');
    expect(await h(page, (x, id) => x.unread(id as string), a)).toBe(0);
    seed.message(c, alice, 'elsewhere');
    await until(page, (x, id) => x.unread(id as string) === 1, c);
    expect(await h(page, (x, id) => x.unread(id as string), a)).toBe(0);
    await hs().waitForRequest({ method: 'POST', path: /\/receipt\/m\.read\// });
    expect(await h(page, (x, id) => x.unread(id as string), a)).toBe(0);

    await h(page, (x) => x.setReadReceipts(false));
    seed.messages(b, alice, 3);
    await until(page, (x, id) => x.unread(id as string) === 3, b);
    const after = hs().requests.at(-1)?.seq ?? 0;
    await menuOn(b, 'Mark as Read');
    await hs().waitForRequest({ method: 'POST', path: /\/receipt\/m\.read\.private\//, after });
    expect(hs().requests.filter((r) => r.seq > after && /\/receipt\/m\.read\//.test(r.path))).toEqual([]);
    // The homeserver's count is cleared too: the next sync keeps it at 0.
    seed.message(a, alice, 'next pass');
    await until(page, (x, id) => x.unread(id as string) === 1, a);
    expect(await h(page, (x, id) => x.unread(id as string), b)).toBe(0);

    await menuOn(a, 'Favorite');
    await page.click(`[data-channel-id="${a}"] button`, { button: 'right' });
    await page.getByRole('menuitem', { name: 'Unfavorite' }).waitFor();
    await page.keyboard.press('Escape');
    await menuOn(a, 'Mute Notifications');
    await page.waitForSelector(`[data-channel-id="${a}"] [data-muted]`, WAIT);

    await h(page, (x, id) => x.selectRoom(id as string), a);
    await menuOn(b, 'Channel Settings');
    expect([await h(page, (x) => x.selectedRoom()), await h(page, (x) => x.activeModal())]).toEqual([b, 'roomSettings']);
    // The settings dialog covers the sidebar until it is closed.
    await page.waitForSelector(`[data-room-settings="${b}"]`, WAIT);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-room-settings]', { state: 'detached', ...WAIT });
    await menuOn(a, 'Leave Channel');
    expect([await h(page, (x) => x.selectedRoom()), await h(page, (x) => x.activeModal())]).toEqual([a, 'leaveRoom']);
  });
});

describe('member sidebar', () => {
  test('groups and badges follow the levels another member sets, a malformed power-levels event included', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const owner = { userId: seed.user({ username: `owner-${user.name}` }).userId };
    const room = seed.room({ creator: owner.userId, name: 'ranks', preset: 'public_chat', members: [user.userId] });
    const page = await openAs(user);
    await until(page, (x, id) => x.rooms().includes(id as string), room);
    await h(page, (x) => x.showMembers());
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await page.waitForSelector(`[data-member="${user.userId}"]`, WAIT);
    const groups = () => page.$$eval('[data-member-group]', (els) => els.map((e) => e.textContent));
    expect(await groups()).toEqual(['Owner — 1', 'Members — 1']);

    // The list is read when the room opens: open it again once the new levels have arrived.
    seed.state(room, owner.userId, 'm.room.power_levels', { users: { [owner.userId]: 100, [user.userId]: 60 }, users_default: 0 });
    await until(page, (x, id) => x.myLevel(id as string) === 60, room);
    await h(page, (x) => x.selectRoom(null));
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await until(
      page,
      () => document.querySelectorAll('[data-member-group]').length === 2 && document.querySelector('[data-role-badge="Admin"]') !== null,
    );
    expect(await groups()).toEqual(['Owner — 1', 'Admins — 1']);
    // The badge's accessible name follows a change of language.
    const badgeLabel = () => page.$eval('[data-role-badge="Admin"]', (el) => el.getAttribute('aria-label'));
    expect(await badgeLabel()).toBe('Change role');
    await h(page, (x) => x.setLanguage('de'));
    await until(page, () => document.querySelector('[data-role-badge="Admin"]')?.getAttribute('aria-label') === 'Rolle ändern');
    await h(page, (x) => x.setLanguage('en'));
    await until(page, () => document.querySelector('[data-role-badge="Admin"]')?.getAttribute('aria-label') === 'Change role');
    expect(await badgeLabel()).toBe('Change role');
    // A presence that arrives shows on its member's row and follows a change.
    const dotOf = (id: string) =>
      page.$eval(`[data-member="${id}"]`, (row) => row.querySelector('[data-presence]')?.getAttribute('data-presence') ?? null);
    for (const presence of ['online', 'unavailable'] as const) {
      await h(page, (x, arg) => x.setPresence(...(arg as [string, 'online' | 'unavailable'])), [owner.userId, presence]);
      await until(page, (_, sel) => document.querySelector(sel as string) !== null, `[data-member="${owner.userId}"] [data-presence="${presence}"]`);
      expect(await dotOf(owner.userId)).toBe(presence);
    }

    // `users` that is no object and a default written as text count as absent; the view does not throw.
    seed.state(room, owner.userId, 'm.room.power_levels', { users: [], users_default: '30', events: [] });
    await until(page, (x, id) => x.myLevel(id as string) === 0, room);
    await h(page, (x) => x.selectRoom(null));
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await until(page, () => document.querySelector('[data-role-badge="Admin"]') === null);
    expect(await groups()).toEqual(['Members — 2']);
  });

  test('10,000 members: the rows in the page stay bounded and the last one can be scrolled to', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const n = 10_000;
    const ids: string[] = [];
    for (let i = 0; i < n; i++) ids.push(seed.user({ username: `crowd${i}-${user.name}` }).userId);
    // The member listed last has a picture: it is read when its row is first drawn.
    seed.resolveUser(ids[n - 1]).avatarUrl = seed.media({ data: PNG_PIXEL, contentType: 'image/png', uploader: ids[n - 1] });
    const room = seed.room({ creator: user.userId, name: 'crowd', preset: 'public_chat', members: ids });
    const page = await openAs(user);
    await until(page, (x, id) => x.rooms().includes(id as string), room);
    await h(page, (x) => x.showMembers());
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await until(page, (x, id) => x.members(id as string) === 10_001, room);
    await page.waitForSelector('[data-member]', WAIT);
    const rows = () => page.$$eval('[data-member]', (els) => els.length);
    expect(await rows()).toBeLessThan(60);
    await page.$eval('[data-member-scroller]', (el) => (el.scrollTop = el.scrollHeight));
    const last = await h(page, (x, id) => x.lastListed(id as string), room);
    expect(last).toBe(ids[n - 1]);
    await page.waitForSelector(`[data-member="${last}"] img`, WAIT);
    expect(await rows()).toBeLessThan(60);
    // The drawn rows are as tall as the list reckons: the last one ends where the list's height does.
    const ends = await page.$eval(`[data-member="${last}"]`, (row) => {
      const list = row.closest('[data-member-scroller]')!.firstElementChild!;
      return [row.getBoundingClientRect().bottom, list.getBoundingClientRect().bottom];
    });
    expect(ends[0]).toBeCloseTo(ends[1], 0);
  }, 120_000);
});

describe('user panel', () => {
  test('a saved status reaches the peer; the voice popover meters the fake microphone and ends its tracks on close, also when the microphone came late', async () => {
    const user = newUser(hs());
    const friend = await peer('friend');
    const room = await friend.createRoom({ name: 'pals', public: true });
    hs().seed.join(room, user.userId);
    // Every microphone stream the page obtains, kept for the test; the first comes at once, later ones after 800 ms.
    const page = await openAs(user, () => {
      const w = window as unknown as { __streams: MediaStream[] };
      w.__streams = [];
      const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
      navigator.mediaDevices.getUserMedia = async (c) => {
        const late = w.__streams.length > 0;
        const stream = await original(c);
        w.__streams.push(stream);
        if (late) await new Promise((r) => setTimeout(r, 800));
        return stream;
      };
    });
    await page.click('[data-status-button]');
    await page.click('[data-presence-option="unavailable"]');
    await page.fill('[data-status-message]', 'Out for lunch');
    expect(await page.innerText('[data-status-count]')).toBe('13/50');
    await page.click('[data-save-status]');
    await expect.poll(() => page.innerText('[data-panel-status]')).toBe('Out for lunch');
    await expect
      .poll(async () => (await friend.client.getPresence(user.userId).catch(() => null))?.status_msg, { timeout: 15_000 })
      .toBe('Out for lunch');
    // "Away" holds: the syncs after saving carry it, so the server keeps it instead of going back to online.
    const saved = hs().requestsTo('PUT', '/_matrix/client/v3/presence/*/status').at(-1)!.seq;
    const first = await hs().waitForRequest({ method: 'GET', path: '/_matrix/client/v3/sync', after: saved }, 10_000);
    const next = await hs().waitForRequest({ method: 'GET', path: '/_matrix/client/v3/sync', after: first.seq }, 10_000);
    expect(next.query.set_presence).toBe('unavailable');
    expect((await friend.client.getPresence(user.userId)).presence).toBe('unavailable');

    await page.click('[data-voice-arrow] >> nth=0');
    await page.waitForSelector('[data-voice-popover]');
    await until(page, () => Number(document.querySelector('[data-input-level]')?.getAttribute('data-input-level')) > 0);
    await page.click('[data-voice-arrow] >> nth=1');
    await page.waitForSelector('[data-voice-popover]', { state: 'detached' });
    const ended = () =>
      page.evaluate(() =>
        (window as unknown as { __streams: MediaStream[] }).__streams.map((s) => s.getTracks().every((t) => t.readyState === 'ended')),
      );
    await expect.poll(ended).toEqual([true]);

    // Closed before the microphone came: the late stream is stopped as soon as it arrives.
    await page.click('[data-voice-arrow] >> nth=0');
    await page.keyboard.press('Escape');
    await page.mouse.click(600, 300);
    await page.waitForSelector('[data-voice-popover]', { state: 'detached' });
    await expect.poll(ended, { timeout: 5_000 }).toEqual([true, true]);
  });

  test('after signing in, the panel shows the status message the server still holds', async () => {
    const user = newUser(hs());
    const token = hs().seed.login(user.userId).accessToken;
    const put = await fetch(`${hs().url}/_matrix/client/v3/presence/${encodeURIComponent(user.userId)}/status`, {
      method: 'PUT',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ presence: 'unavailable', status_msg: 'Back on Monday' }),
    });
    expect(put.status).toBe(200);
    const page = await openAs(user);
    await expect.poll(() => page.innerText('[data-panel-status]'), { timeout: 15_000 }).toBe('Back on Monday');
  });

  test('"Away" survives signing out and in again: the new session starts with it and the peer keeps seeing it', async () => {
    const user = newUser(hs());
    const friend = await peer('friend');
    const room = await friend.createRoom({ name: 'pals', public: true });
    hs().seed.join(room, user.userId);
    const first = await openAs(user);
    await first.click('[data-status-button]');
    await first.click('[data-presence-option="unavailable"]');
    await first.click('[data-save-status]');
    await expect.poll(async () => (await friend.client.getPresence(user.userId)).presence, { timeout: 15_000 }).toBe('unavailable');
    // Closing the browser's page ends its session; the next sign-in is a new device.
    await context!.close();
    context = undefined;
    const signedIn = hs().requestsTo('POST', '/_matrix/client/v3/login').length;
    const page = await openAs(user);
    expect(hs().requestsTo('POST', '/_matrix/client/v3/login').length).toBe(signedIn + 1);
    await expect.poll(() => page.innerText('[data-panel-status]'), { timeout: 15_000 }).toBe('Abwesend');
    // Every sync of the new session keeps it, from the very first one.
    const login = hs().requestsTo('POST', '/_matrix/client/v3/login').at(-1)!.seq;
    const syncs = () =>
      hs()
        .requestsTo('GET', '/_matrix/client/v3/sync')
        .filter((r) => r.seq > login && r.userId === user.userId);
    await expect.poll(() => syncs().length, { timeout: 10_000 }).toBeGreaterThanOrEqual(3);
    for (const s of syncs()) expect(s.query.set_presence ?? 'online').not.toBe('online');
    expect((await friend.client.getPresence(user.userId)).presence).toBe('unavailable');
  });
});

describe('user panel name', () => {
  /** Sets the account's display name on the server, before any session of the page. */
  async function setDisplayName(user: TestUser, name: string): Promise<void> {
    const token = hs().seed.login(user.userId).accessToken;
    const put = await fetch(`${hs().url}/_matrix/client/v3/profile/${encodeURIComponent(user.userId)}/displayname`, {
      method: 'PUT',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({ displayname: name }),
    });
    expect(put.status).toBe(200);
  }

  /** The left column's width, and the panel's name: its text, tooltip and whether it is cut. */
  const measure = (page: Page) =>
    page.$eval('[data-panel-name]', (el) => ({
      column: Math.round(document.querySelector('[data-panel="UserPanel"]')!.getBoundingClientRect().width),
      sidebars: Math.round(document.querySelector('[data-panel="ChannelSidebar"]')!.getBoundingClientRect().right),
      text: (el as HTMLElement).innerText,
      title: el.getAttribute('title'),
      cut: el.scrollWidth > el.clientWidth,
    }));

  test.each([
    { name: 'Ann', cut: false },
    { name: 'Maximiliane Konstantinopoulou-Wellington of Upper Dorsetshire', cut: true },
  ])('a fresh account without rooms shows its display name "$name" in the 312 px column, also after joining a room', async ({ name, cut }) => {
    const user = newUser(hs());
    await setDisplayName(user, name);
    // As Synapse: presence tells nothing of the name, so only the profile fetched at sign-in has it.
    hs().configure({ presence_profile: false });
    try {
      const page = await openAs(user);
      await page.waitForSelector('[data-sidebar-title]', WAIT);
      await expect.poll(() => measure(page), { timeout: 15_000 }).toEqual({ column: 312, sidebars: 312, text: name, title: name, cut });

      const alice = hs().seed.user({ username: `alice-n-${user.name}` }).userId;
      const room = hs().seed.room({ creator: alice, name: 'lobby', preset: 'public_chat' });
      hs().seed.join(room, user.userId);
      await page.waitForSelector(`[data-channel-id="${room}"]`, WAIT);
      await expect.poll(() => measure(page), { timeout: 15_000 }).toEqual({ column: 312, sidebars: 312, text: name, title: name, cut });
    } finally {
      hs().configure({ presence_profile: true });
    }
  });

  test('a rename from another device reaches the panel without a reload: with no room at the next check of the profile, in a room at once', async () => {
    const user = newUser(hs());
    await setDisplayName(user, 'Ann');
    hs().configure({ presence_profile: false });
    try {
      const page = await openAs(user);
      const name = () => page.innerText('[data-panel-name]');
      await expect.poll(name, { timeout: 15_000 }).toBe('Ann');

      // No room: nothing of the rename reaches this session but the profile itself.
      await setDisplayName(user, 'Bea');
      await expect.poll(name, { timeout: 60_000, interval: 250 }).toBe('Bea');

      const alice = hs().seed.user({ username: `alice-r-${user.name}` }).userId;
      const room = hs().seed.room({ creator: alice, name: 'lobby', preset: 'public_chat' });
      hs().seed.join(room, user.userId);
      await page.waitForSelector(`[data-channel-id="${room}"]`, WAIT);
      await setDisplayName(user, 'Cleo');
      await expect.poll(name, { timeout: 15_000, interval: 100 }).toBe('Cleo');
    } finally {
      hs().configure({ presence_profile: true });
    }
  }, 150_000);
});

describe('profile card', () => {
  test('Message creates a direct room beside a two-member channel, once for a double press, then reuses it; "m.direct" keeps its other entries without a local copy', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const bob = seed.user({ username: `bob-${user.name}` }).userId;
    const channel = seed.room({ creator: bob, name: 'two of us', preset: 'public_chat', members: [user.userId] });
    seed.accountData(user.userId, 'm.direct', { '@eve:localhost': ['!old:localhost'], '@odd:localhost': 'not a list' });
    const page = await openAs(user);
    await until(page, (x, id) => x.rooms().includes(id as string), channel);
    await h(page, (x) => x.dropLocalDirect());

    const after = hs().requests.at(-1)?.seq ?? 0;
    await h(page, (x, id) => x.openCard(id as string, '[data-user-panel]'), bob);
    await page.waitForSelector(`[data-profile-card="${bob}"]`);
    expect(await wholeInWindow(page, `[data-profile-card="${bob}"]`)).toBe(true);
    await page.dblclick('[data-profile-message]');
    await page.waitForSelector(`[data-profile-card]`, { state: 'detached', ...WAIT });
    const created = hs().requests.filter((r) => r.seq > after && r.method === 'POST' && r.path.endsWith('/createRoom'));
    expect(created).toHaveLength(1);
    const dm = await h(page, (x) => x.selectedRoom());
    expect(dm).not.toBe(channel);
    expect(await h(page, (x) => x.selectedSpace())).toBeNull();

    // A second device of the same user sees every entry.
    const other = seed.login(user.name);
    const res = await fetch(`${hs().url}/_matrix/client/v3/user/${encodeURIComponent(user.userId)}/account_data/m.direct`, {
      headers: { authorization: `Bearer ${other.accessToken}` },
    });
    expect(await res.json()).toEqual({ '@eve:localhost': ['!old:localhost'], '@odd:localhost': 'not a list', [bob]: [dm] });

    // The next "Message" reuses the direct room (the other user is invited to it).
    await until(page, (x, id) => x.rooms().includes(id as string), dm);
    await until(page, (x) => JSON.stringify(x.directRooms() ?? {}).includes('@eve'));
    await h(page, (x) => x.selectRoom(null));
    await h(page, (x, id) => x.openCard(id as string, '[data-user-panel]'), bob);
    await page.click('[data-profile-message]');
    await until(page, (x, id) => x.selectedRoom() === id, dm);
    expect(hs().requests.filter((r) => r.seq > after && r.path.endsWith('/createRoom'))).toHaveLength(1);
  });
});
