// The chat header with its popovers, the thread panel, the cross-room search
// and the quick switcher, in Chromium against the test homeserver with real
// peers.

import { describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { ConversationHarness } from '../../testing/browser/harnesses/conversation/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('conversation', { homeserver: hs });
let context: BrowserContext | undefined;

const WAIT = { timeout: 15_000, polling: 50 };
const SEARCH = '/_matrix/client/v3/search';

async function openAs(user: TestUser): Promise<Page> {
  const page = await chromium.signIn(user);
  context = page.context();
  return page;
}

const peer = (name: string, crypto = false) => chromium.peer(name, { crypto });

const { run: h } = inPage<ConversationHarness>('__conv');

async function waitForRoom(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __conv: ConversationHarness }).__conv.rooms().includes(id), roomId, WAIT);
}

async function openRoom(user: TestUser, roomId: string): Promise<Page> {
  const page = await openAs(user);
  await waitForRoom(page, roomId);
  await h(page, (x, id) => x.selectRoom(id as string), roomId);
  await page.waitForSelector(`[data-timeline="${roomId}"]`, WAIT);
  return page;
}

const searches = () => hs().requestsTo('POST', SEARCH);

describe('chat header', () => {
  test('a channel shows its name and topic, a room the user is alone in never the user; the popovers exclude each other and close outside', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-h-${user.name}`, displayname: 'Alice' }).userId;
    const carol = hs().seed.user({ username: `carol-h-${user.name}` }).userId;
    const channel = hs().seed.room({
      creator: alice,
      name: 'Lobby\nsecond line',
      preset: 'public_chat',
      members: [user.userId, carol],
      initial_state: [{ type: 'm.room.topic', state_key: '', content: { topic: 'All things \u202Eelsewhere' } }],
    });
    const lonely = hs().seed.room({ creator: user.userId, is_direct: true });
    const page = await openRoom(user, channel);
    await page.waitForSelector('[data-room-topic]', WAIT);
    expect(await page.locator('[data-room-name]').innerText()).toBe('Lobby second line');
    expect(await page.locator('[data-room-topic]').innerText()).toContain('All things');
    expect(await page.locator('[data-partner-presence]').count()).toBe(0);

    await page.click('[data-header-button="search"]');
    await page.waitForSelector('[data-popover="search"]', WAIT);
    await page.click('[data-header-button="pins"]');
    await page.waitForSelector('[data-popover="pins"]', WAIT);
    expect(await page.locator('[data-popover="search"]').count()).toBe(0);
    await page.locator('[data-popover="pins"]').getByText('No pinned messages in this channel.').waitFor(WAIT);
    await page.click('[data-timeline]');
    await page.waitForSelector('[data-popover]', { state: 'detached', ...WAIT });

    await page.click('[data-header-button="settings"]');
    expect(await h(page, (x) => x.activeModal())).toBe('roomSettings');

    // A room the user is alone in is no direct message: it never shows the user as its partner.
    await waitForRoom(page, lonely);
    expect(await h(page, (x, id) => x.isDm(id as string), lonely)).toBe(false);
    await h(page, (x, id) => x.selectRoom(id as string), lonely);
    await page.waitForFunction(() => document.querySelector('[data-room-name]') && !document.querySelector('[data-room-topic]'), undefined, WAIT);
    expect(await page.locator('[data-room-name]').innerText()).not.toBe(user.name);
    expect(await page.locator('[data-partner-presence]').count()).toBe(0);
  });

  test('room search: one request 400 ms after the last keystroke, none when cleared, a late first answer ignored', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-s-${user.name}`, displayname: 'Alice' }).userId;
    const room = hs().seed.room({ creator: alice, name: 'Searchable', preset: 'public_chat', members: [user.userId] });
    const other = hs().seed.room({ creator: alice, name: 'Other', preset: 'public_chat', members: [user.userId] });
    hs().seed.message(room, alice, 'the cat sat on the mat');
    hs().seed.message(room, alice, 'a dog barked <b>loudly</b>');
    hs().seed.message(other, alice, 'another cat elsewhere');
    const page = await openRoom(user, room);
    await page.click('[data-header-button="search"]');
    const input = page.locator('[data-room-search]');
    await expect.poll(() => page.evaluate(() => document.activeElement?.hasAttribute('data-room-search'))).toBe(true);

    hs().clearRequests();
    await page.evaluate(() => {
      const w = window as unknown as { lastInput: number };
      document.querySelector('[data-room-search]')!.addEventListener('input', () => (w.lastInput = Date.now()));
    });
    await input.pressSequentially('cat', { delay: 50 });
    await page.locator('[data-result-row]').first().waitFor(WAIT);
    const sent = searches();
    expect(sent).toHaveLength(1);
    const typed = await page.evaluate(() => (window as unknown as { lastInput: number }).lastInput);
    expect(sent[0].time - typed).toBeGreaterThanOrEqual(395);
    expect(sent[0].body).toMatchObject({ search_categories: { room_events: { search_term: 'cat', filter: { rooms: [room] } } } });
    expect(await page.locator('[data-result-body]').allInnerTexts()).toEqual(['the cat sat on the mat']);

    hs().clearRequests();
    await input.fill('');
    await input.pressSequentially('dog', { delay: 30 });
    await input.fill('');
    await page.waitForTimeout(700);
    expect(searches()).toHaveLength(0);

    // The first answer comes late, after the text changed: only the second shows.
    hs().fault({ method: 'POST', path: SEARCH, delayMs: 1_500, times: 1 });
    await input.fill('cat');
    await hs()
      .waitForRequest({ method: 'POST', path: SEARCH }, 5_000)
      .catch(() => undefined);
    await page.waitForTimeout(450);
    await input.fill('dog');
    await page.locator('[data-result-body]').getByText('a dog barked <b>loudly</b>').waitFor(WAIT);
    await page.waitForTimeout(1_500);
    expect(await page.locator('[data-result-body]').allInnerTexts()).toEqual(['a dog barked <b>loudly</b>']);

    // Cleared while a search runs: neither its rows nor "Searching..." stay.
    hs().fault({ method: 'POST', path: SEARCH, delayMs: 1_500, times: 1 });
    await input.fill('mat');
    await page.locator('[data-popover="search"]').getByText('Searching...').waitFor(WAIT);
    await input.fill('');
    await page.waitForTimeout(1_700);
    expect(await page.locator('[data-popover="search"]').innerText()).not.toContain('Searching...');
    expect(await page.locator('[data-result-row]').count()).toBe(0);
  });

  test('pins: stored order with an event older than the loaded timeline, an unknown pin left out, a redacted one without text', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Pinned', preset: 'public_chat', members: [user.userId] });
    const old = hs().seed.message(room, bob.userId, 'an old decision');
    hs().seed.messages(room, bob.userId, 60, 'filler');
    const a = hs().seed.message(room, bob.userId, 'first pin');
    const gone = hs().seed.message(room, bob.userId, 'taken back');
    hs().seed.redact(room, bob.userId, gone);
    const b = hs().seed.message(room, bob.userId, 'last pin');
    await bob.waitForRoom(room);
    await bob.sendState(room, 'm.room.pinned_events', { pinned: [a, 7, '$unknown:localhost', old, a, gone, b] });
    const page = await openRoom(user, room);
    await page.locator('[data-timeline]').getByText('last pin').waitFor(WAIT);
    expect(await h(page, (x, id) => x.messages(id as string).some((m) => m.body === 'an old decision'), room)).toBe(false);

    await page.click('[data-header-button="pins"]');
    await page.locator('[data-popover="pins"] [data-result-row]').nth(3).waitFor(WAIT);
    expect(await page.locator('[data-popover="pins"] [data-result-body]').allInnerTexts()).toEqual([
      'first pin',
      'an old decision',
      '(no text)',
      'last pin',
    ]);
  });
});

describe('thread panel', () => {
  test("the header shows the root's sender, the strip three of four repliers; an own reply shows at once and reaches the peer; a peer's reply shows; a failed send keeps the text", async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Threads', preset: 'public_chat', members: [user.userId] });
    const root = hs().seed.message(room, bob.userId, 'the root');
    const thread = { 'm.relates_to': { rel_type: 'm.thread', event_id: root, is_falling_back: true, 'm.in_reply_to': { event_id: root } } };
    for (const name of ['c1', 'c2', 'c3', 'c4']) {
      const u = hs().seed.user({ username: `${name}-${user.name}` }).userId;
      hs().seed.join(room, u);
      hs().seed.event({ roomId: room, sender: u, type: 'm.room.message', content: { msgtype: 'm.text', body: `reply of ${name}`, ...thread } });
    }
    await bob.waitForRoom(room);
    const page = await openRoom(user, room);
    await page.locator('[data-timeline]').getByText('the root').first().waitFor(WAIT);
    await h(page, (x, a) => x.openThread((a as string[])[0], (a as string[])[1]), [room, root]);
    await page.waitForSelector('[data-thread-panel] [data-thread-count="4"]', WAIT);
    const header = page.locator('[data-thread-panel] [data-thread-avatars]').first();
    expect(await header.locator('[data-thread-avatar]').evaluateAll((els) => els.map((e) => e.getAttribute('data-thread-avatar')))).toEqual([
      bob.userId,
    ]);
    await expect.poll(() => page.evaluate(() => document.activeElement?.hasAttribute('data-thread-input'))).toBe(true);

    const lastId = (await page.locator('[data-thread-reply]').last().getAttribute('data-thread-reply'))!;
    await page.fill('[data-thread-input]', 'my answer');
    await page.press('[data-thread-input]', 'Enter');
    await page.locator('[data-thread-panel]').getByText('my answer').waitFor(WAIT);
    const got = await bob.waitForMessage(room, 'my answer');
    expect(got.getContent()['m.relates_to']).toEqual({
      rel_type: 'm.thread',
      event_id: root,
      is_falling_back: true,
      'm.in_reply_to': { event_id: lastId },
    });

    await bob.sendText(room, 'bob answers', { threadId: root });
    await page.locator('[data-thread-panel]').getByText('bob answers').waitFor(WAIT);

    // Shift+Enter breaks the line and does not send; a send that fails shows
    // the error and puts the text back.
    // (The library retries a 500 for about 30 s before it fails; a refusal fails at once.)
    const sendPath = '/_matrix/client/v3/rooms/*/send/m.room.message/*';
    hs().fault({ method: 'PUT', path: sendPath, status: 403, times: 1 });
    await page.fill('[data-thread-input]', 'lost words');
    await page.press('[data-thread-input]', 'Shift+Enter');
    expect(await page.inputValue('[data-thread-input]')).toBe('lost words\n');
    await page.press('[data-thread-input]', 'Enter');
    await page.waitForFunction(
      () => (document.querySelector('[data-thread-input]') as HTMLTextAreaElement | null)?.value === 'lost words',
      undefined,
      WAIT,
    );
    await page.waitForSelector('[data-thread-composer] [data-send-error]', WAIT);
    expect(await page.locator('[data-thread-composer] [data-send-error]').innerText()).toContain('An error occurred');
    expect(await page.locator('[data-thread-panel] [data-thread-reply]').getByText('lost words').count()).toBe(0);
    // No unsent copy of it stays among the room's rows; Retry posts it once.
    await page.waitForTimeout(500);
    expect((await h(page, (x, r) => x.messages(r as string), room)).filter((m) => m.body === 'lost words')).toEqual([]);
    const beforeRetry = hs().requests.at(-1)?.seq ?? 0;
    await page.click('[data-thread-composer] [data-send-retry]');
    const retried = await bob.waitForMessage(room, 'lost words');
    expect(retried.getContent()['m.relates_to']).toMatchObject({ rel_type: 'm.thread', event_id: root });
    await page.waitForSelector('[data-thread-composer] [data-send-error]', { state: 'detached', ...WAIT });
    expect(
      hs()
        .requestsTo('PUT', sendPath)
        .filter((r) => r.seq > beforeRetry),
    ).toHaveLength(1);
    await page.locator('[data-thread-panel]').getByText('lost words').waitFor(WAIT);
    await page.waitForTimeout(500);
    expect((await bob.timeline(room)).filter((e) => e.getContent().body === 'lost words')).toHaveLength(1);
    expect((await h(page, (x, r) => x.messages(r as string), room)).filter((m) => m.body === 'lost words')).toHaveLength(1);

    await page.click('[data-thread-collapse]');
    await page.waitForSelector('[data-thread-panel="collapsed"] [data-thread-count="7"]', WAIT);
    expect(await page.locator('[data-thread-panel="collapsed"] [data-thread-avatars]').getAttribute('data-thread-avatars')).toBe('3');
    await page.click('[data-thread-expand]');
    await page.press('[data-thread-input]', 'Escape');
    await page.waitForSelector('[data-thread-panel]', { state: 'detached', ...WAIT });
  });

  test('a reply written offline is queued, with no row, and posted into the thread once when the connection returns', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Offline thread', preset: 'public_chat', members: [user.userId] });
    const root = hs().seed.message(room, bob.userId, 'offline root');
    await bob.waitForRoom(room);
    const page = await openRoom(user, room);
    await page.locator('[data-timeline]').getByText('offline root').first().waitFor(WAIT);
    await h(page, (x, a) => x.openThread((a as string[])[0], (a as string[])[1]), [room, root]);
    await page.waitForSelector(`[data-thread-root="${root}"]`, WAIT);
    const queued = () => h(page, (x) => x.queued());

    await context!.setOffline(true);
    await page.fill('[data-thread-input]', 'written offline');
    await page.press('[data-thread-input]', 'Enter');
    await expect.poll(queued, WAIT).toEqual([{ kind: 'thread', body: 'written offline', rootId: root, replyToEventId: root, roomId: room }]);
    expect(await page.inputValue('[data-thread-input]')).toBe('');
    expect(await page.$('[data-send-error]')).toBeNull();
    expect((await h(page, (x, r) => x.messages(r as string), room)).filter((m) => m.body === 'written offline')).toEqual([]);
    expect(await page.locator('[data-thread-panel] [data-thread-reply]').getByText('written offline').count()).toBe(0);

    await context!.setOffline(false);
    const got = await bob.waitForMessage(room, 'written offline');
    expect(got.getContent()['m.relates_to']).toEqual({
      rel_type: 'm.thread',
      event_id: root,
      is_falling_back: true,
      'm.in_reply_to': { event_id: root },
    });
    await page.locator('[data-thread-panel] [data-thread-reply]').getByText('written offline').waitFor(WAIT);
    await expect.poll(queued, WAIT).toEqual([]);
    await page.waitForTimeout(500);
    expect((await bob.timeline(room)).filter((e) => e.getContent().body === 'written offline')).toHaveLength(1);
    expect(await page.locator('[data-thread-panel] [data-thread-reply]').getByText('written offline').count()).toBe(1);
  });

  test('an encrypted room: the thread shows a peer reply decrypted and the peer reads the own reply', async () => {
    const user = newUser(hs());
    const bob = await peer('bob', true);
    const room = await bob.createRoom({ name: 'Secret threads', encrypted: true, invite: [user.userId] });
    hs().seed.join(room, user.userId);
    await bob.waitForMember(room, user.userId);
    const page = await openRoom(user, room);
    const deviceId = (await h(page, (x) => x.deviceId())) as string;
    const deadline = Date.now() + 15_000;
    for (;;) {
      const devices = await bob.crypto.getUserDeviceInfo([user.userId], true);
      if (devices.get(user.userId)?.has(deviceId)) break;
      if (Date.now() > deadline) throw new Error('the page never published its device keys');
      await new Promise((r) => setTimeout(r, 200));
    }
    const root = await bob.sendText(room, 'secret root');
    await page.locator('[data-timeline]').getByText('secret root').waitFor(WAIT);
    await h(page, (x, a) => x.openThread((a as string[])[0], (a as string[])[1]), [room, root]);
    await page.waitForSelector(`[data-thread-root="${root}"]`, WAIT);
    await bob.sendText(room, 'secret reply', { threadId: root });
    await page.locator('[data-thread-panel]').getByText('secret reply').waitFor(WAIT);
    await page.fill('[data-thread-input]', 'my secret answer');
    await page.press('[data-thread-input]', 'Enter');
    await page.locator('[data-thread-panel]').getByText('my secret answer').waitFor(WAIT);
    const got = await bob.waitForMessage(room, 'my secret answer');
    expect(got.getContent()['m.relates_to']).toMatchObject({ rel_type: 'm.thread', event_id: root });
  });
});

describe('cross-room search', () => {
  test('hits from several rooms; a hit in a room not open and older than its loaded events is centred and highlighted; Ctrl+F closes', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-g-${user.name}`, displayname: 'Alice' }).userId;
    const here = hs().seed.room({ creator: alice, name: 'Here', preset: 'public_chat', members: [user.userId] });
    const there = hs().seed.room({ creator: alice, name: 'There', preset: 'public_chat', members: [user.userId] });
    hs().seed.message(here, alice, 'zebra in here');
    const deep = hs().seed.message(there, alice, 'zebra long ago');
    hs().seed.messages(there, alice, 120, 'later');
    const page = await openRoom(user, here);
    await waitForRoom(page, there);

    await page.keyboard.press('Control+f');
    const input = page.locator('[data-global-search-input]');
    await input.waitFor(WAIT);
    await input.fill('zebra');
    await page.locator('[data-global-result]').nth(1).waitFor(WAIT);
    expect(await page.locator('[data-result-room]').allInnerTexts()).toEqual(['in #There', 'in #Here']);

    await page.click(`[data-global-result="${deep}"]`);
    await page.waitForSelector('[data-global-search]', { state: 'detached', ...WAIT });
    await page.waitForSelector(`[data-timeline="${there}"] [data-event-id="${deep}"].message-highlight`, { timeout: 30_000 });
    expect(await h(page, (x) => x.selectedRoom())).toBe(there);

    // The shortcut closes the dialog while its input has the focus.
    await page.keyboard.press('Control+f');
    await input.waitFor(WAIT);
    await expect.poll(() => page.evaluate(() => document.activeElement?.hasAttribute('data-global-search-input'))).toBe(true);
    await page.keyboard.press('Control+f');
    await page.waitForSelector('[data-global-search]', { state: 'detached', ...WAIT });
  });

  test('a shaped answer: 45 matches show 30 rows; malformed entries fall back; an unreadable answer shows none', async () => {
    const user = newUser(hs());
    const page = await openAs(user);
    const results = Array.from({ length: 45 }, (_, i) => ({
      rank: 1,
      result: {
        event_id: `$e${i}`,
        room_id: '!nowhere:localhost',
        sender: '@ghost:localhost',
        type: 'm.room.message',
        origin_server_ts: 'soon',
        content: { body: i === 0 ? { html: 1 } : `hit ${i}` },
      },
    }));
    hs().fault({
      method: 'POST',
      path: SEARCH,
      status: 200,
      body: { search_categories: { room_events: { results, count: 45, highlights: [] } } },
      times: 1,
    });
    await page.keyboard.press('Control+f');
    await page.fill('[data-global-search-input]', 'hit');
    await page.locator('[data-global-result]').nth(29).waitFor(WAIT);
    expect(await page.locator('[data-global-result]').count()).toBe(30);
    expect(await page.locator('[data-result-room]').first().innerText()).toBe('in #!nowhere:localhost');
    expect(await page.locator('[data-result-body]').first().innerText()).toBe('');

    // Answers the library cannot read show no rows: an entry without its event, or no room events at all.
    hs().fault({
      method: 'POST',
      path: SEARCH,
      status: 200,
      body: { search_categories: { room_events: { results: [results[2], { rank: 1 }] } } },
      times: 1,
    });
    await page.fill('[data-global-search-input]', 'hit again');
    await page.locator('[data-global-search] [data-no-results]').waitFor(WAIT);
    hs().fault({ method: 'POST', path: SEARCH, status: 200, body: { search_categories: { room_events: { results: [results[3]] } } }, times: 1 });
    await page.fill('[data-global-search-input]', 'hit');
    await page.locator('[data-global-result]').first().waitFor(WAIT);
    hs().fault({ method: 'POST', path: SEARCH, status: 200, body: { search_categories: {} }, times: 1 });
    await page.fill('[data-global-search-input]', 'broken');
    await page.locator('[data-global-search] [data-no-results]').waitFor(WAIT);
  });
});

describe('quick switcher', () => {
  test('Ctrl+K opens and closes it; arrows and Enter choose a room of another space, which selects that space', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-q-${user.name}` }).userId;
    const plain = hs().seed.room({ creator: alice, name: 'zz plain', preset: 'public_chat', members: [user.userId] });
    const inner = hs().seed.room({ creator: alice, name: 'zz inner', preset: 'public_chat', members: [user.userId] });
    const space = hs().seed.space({ creator: alice, name: 'Big space', preset: 'public_chat', members: [user.userId], children: [inner] });
    hs().seed.message(plain, alice, 'newer');
    const page = await openAs(user);
    await waitForRoom(page, inner);
    await waitForRoom(page, space);

    await page.keyboard.press('Control+k');
    await page.waitForSelector('[data-quick-switcher-input]', WAIT);
    await page.keyboard.press('Control+k');
    await page.waitForSelector('[data-quick-switcher]', { state: 'detached', ...WAIT });

    await page.keyboard.press('Control+k');
    await page.locator('[data-quick-switcher-input]').fill('zz');
    await page.waitForSelector(`[data-switcher-row="${inner}"]`, WAIT);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowDown');
    expect(await page.getAttribute(`[data-switcher-row="${inner}"]`, 'aria-selected')).toBe('true');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-quick-switcher]', { state: 'detached', ...WAIT });
    expect(await h(page, (x) => [x.selectedSpace(), x.selectedRoom()])).toEqual([space, inner]);

    await page.keyboard.press('Control+k');
    await page.locator('[data-quick-switcher-input]').fill('.*(');
    await page.getByText('No channels found').waitFor(WAIT);
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-quick-switcher]', { state: 'detached', ...WAIT });
  });
});
