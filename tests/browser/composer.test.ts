// The composer in Chromium against the test homeserver: the real page signed
// in for real, what it sends checked as a real peer receives it.

import { describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import type { MatrixEvent } from 'matrix-js-sdk';
import { decryptAttachment } from 'matrix-encrypt-attachment';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, signIn, SIGNED_IN_TIMEOUT, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { ComposerHarness } from '../../testing/browser/harnesses/composer/harness';
import { Peer } from '../../testing/peer/peer';
import { fetchWithCa } from '../../testing/tls/fetch-with-ca';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('composer', { homeserver: hs });
let context: BrowserContext | undefined;

const WAIT = { timeout: 15_000, polling: 50 };
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const INPUT = '[data-composer-input]';

async function openAs(user: TestUser, records: Record<string, unknown> = {}, permissions: string[] = []): Promise<Page> {
  const page = await chromium.signIn(user, {
    records: { 'vexlorin-settings': SETTINGS, ...records },
    permissions,
  });
  context = page.context();
  if (process.env.COMPOSER_DEBUG) page.on('console', (m) => console.log('[page]', m.type(), m.text()));
  return page;
}

let peerCount = 0;
const peer = (name: string, crypto = false) => chromium.peer(name, { crypto });

const { run: h } = inPage<ComposerHarness>('__comp');

async function openRoom(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __comp: ComposerHarness }).__comp.rooms().includes(id), roomId, WAIT);
  await h(page, (x, id) => x.selectRoom(id as string), roomId);
  await page.waitForSelector(`[data-composer="${roomId}"]`, WAIT);
}

async function say(page: Page, text: string): Promise<void> {
  await page.fill(INPUT, text);
  await page.press(INPUT, 'Enter');
}

async function waitForRow(page: Page, roomId: string, eventId: string): Promise<void> {
  await page.waitForFunction(
    ([r, e]) => (window as unknown as { __comp: ComposerHarness }).__comp.row(r, e) !== null,
    [roomId, eventId] as const,
    WAIT,
  );
}

const messagesOf = async (p: Peer, roomId: string) => (await p.timeline(roomId)).filter((e: MatrixEvent) => e.getType() === 'm.room.message');
const lastSeq = () => hs().requests.at(-1)?.seq ?? 0;

describe('sending', () => {
  test('text, reply and edit as the peer sees them; typing notices; a refused edit sets the row back and Retry sends once; a room switch drops the edit target', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Talk', preset: 'public_chat', members: [user.userId] });
    const other = hs().seed.room({ creator: bob.userId, name: 'Other', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    await bob.waitForRoom(other);
    const question = await bob.sendText(room, 'line one\n<b>line</b> & two');
    const page = await openAs(user);
    await openRoom(page, room);

    const start = lastSeq();
    await say(page, 'hello peer');
    const hello = await bob.waitForMessage(room, 'hello peer');
    const typing = hs()
      .requestsTo('PUT', /\/typing\//)
      .filter((r) => r.seq > start)
      .map((r) => (r.body as { typing: boolean }).typing);
    expect(typing).toEqual([true, false]);

    // A reply: every quoted line marked, the HTML escaped.
    await waitForRow(page, room, question);
    await h(page, (x, a) => x.reply(...(a as [string, string])), [room, question]);
    await page.waitForSelector('[data-reply-bar]', WAIT);
    await say(page, 'my <answer>');
    const reply = await bob.waitForEvent(room, (e) => e.getContent()['m.relates_to']?.['m.in_reply_to']?.event_id === question, 'reply');
    expect(reply.getContent().body).toBe(`> <${bob.userId}> line one\n> <b>line</b> & two\n\nmy <answer>`);
    expect(reply.getContent().formatted_body).toContain('&lt;b&gt;line&lt;/b&gt; &amp; two</blockquote></mx-reply>my &lt;answer&gt;');
    // The target goes when the page's own send has its answer, which can come after the peer's sync.
    await page.waitForSelector('[data-reply-bar]', { ...WAIT, state: 'detached' });

    // An edit the server refuses: the row shows the old text again, the text
    // returns to the input; Retry sends it once.
    await waitForRow(page, room, hello.getId()!);
    await h(page, (x, a) => x.edit(...(a as [string, string])), [room, hello.getId()]);
    await page.waitForFunction((sel) => (document.querySelector(sel) as HTMLInputElement).value === 'hello peer', INPUT, WAIT);
    hs().fault({ method: 'PUT', path: `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`, status: 403, times: 1 });
    await say(page, 'hello, edited');
    await page.waitForSelector('[data-send-error]', WAIT);
    expect(await h(page, (x, a) => x.row(...(a as [string, string])), [room, hello.getId()])).toEqual({ body: 'hello peer', isEdited: false });
    expect(await page.inputValue(INPUT)).toBe('hello, edited');
    expect(await page.$('[data-edit-bar]')).toBeNull();
    // No unsent copy of the refused edit is left behind in the room.
    expect(await h(page, (x, r) => x.unsent(r as string), room)).toBe(0);
    const beforeRetry = lastSeq();
    await page.click('[data-send-error] button:has-text("Retry")');
    const edit = await bob.waitForEvent(room, (e) => e.getContent()['m.relates_to']?.rel_type === 'm.replace', 'edit');
    expect(edit.getContent()).toMatchObject({ body: '* hello, edited', 'm.new_content': { body: 'hello, edited' } });
    await page.waitForTimeout(500);
    expect(
      hs()
        .requestsTo('PUT', `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`)
        .filter((r) => r.seq > beforeRetry),
    ).toHaveLength(1);
    expect(await page.$('[data-send-error]')).toBeNull();

    // An edit target does not follow the user into another room.
    await h(page, (x, a) => x.edit(...(a as [string, string])), [room, hello.getId()]);
    await page.waitForSelector('[data-edit-bar]', WAIT);
    await openRoom(page, other);
    expect(await page.$('[data-edit-bar]')).toBeNull();
    await say(page, 'fresh words');
    const fresh = await bob.waitForMessage(other, 'fresh words');
    expect(fresh.getContent()['m.relates_to']).toBeUndefined();
    expect((await messagesOf(bob, other)).some((e) => e.getContent()['m.relates_to'])).toBe(false);
  });
});

describe('pending messages', () => {
  test('an own message waiting for the server is dimmed and marked "Sending…" until the server confirms it, then shows once', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Slow', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    const page = await openAs(user);
    await openRoom(page, room);
    const sendPath = `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`;
    hs().fault({ method: 'PUT', path: sendPath, delayMs: 2_500, times: 1 });
    await say(page, 'slow words');
    const pending = page.locator('[data-timeline] [data-pending]', { hasText: 'slow words' });
    await pending.waitFor(WAIT);
    expect(await pending.getAttribute('aria-busy')).toBe('true');
    expect(await pending.locator('[data-pending-mark]').innerText()).toBe('Sending…');
    expect(Number(await pending.evaluate((el) => getComputedStyle(el).opacity))).toBeLessThan(1);

    await bob.waitForMessage(room, 'slow words');
    await page.waitForSelector('[data-timeline] [data-pending]', { state: 'detached', ...WAIT });
    expect(await page.locator('[data-timeline] [data-pending-mark]').count()).toBe(0);
    expect(await page.locator('[data-timeline]').getByText('slow words').count()).toBe(1);
    expect(hs().requestsTo('PUT', sendPath)).toHaveLength(1);
  });
});

describe('editing and line breaks', () => {
  test('an own reply edits without its fallback and keeps its relation; multi-line messages survive an edit; Shift+Enter breaks the line', async () => {
    const u = hs().seed.user({ username: `multi-${++peerCount}`, password: 'Correct-horse-1' });
    const user: TestUser = { name: `multi-${peerCount}`, userId: u.userId, password: u.password };
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Lines', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    // The user's other client writes a message of several lines.
    const other = await Peer.start({
      baseUrl: hs().url,
      userId: u.userId,
      accessToken: u.accessToken,
      deviceId: u.deviceId,
      crypto: false,
      name: 'me',
    });
    chromium.track(other);
    const multi = await other.sendText(room, 'first line\nsecond line\n\nfourth line');
    const question = await bob.sendText(room, 'what\nnow?');
    const page = await openAs(user);
    await openRoom(page, room);
    await waitForRow(page, room, question);
    await h(page, (x, a) => x.reply(...(a as [string, string])), [room, question]);
    await say(page, 'my answer');
    const reply = await bob.waitForEvent(room, (e) => e.getContent()['m.relates_to']?.['m.in_reply_to']?.event_id === question, 'reply');
    await waitForRow(page, room, reply.getId()!);

    // Editing the reply: the input holds only the user's own text.
    await h(page, (x, a) => x.edit(...(a as [string, string])), [room, reply.getId()]);
    await page.waitForSelector('[data-edit-bar]', WAIT);
    expect(await page.inputValue(INPUT)).toBe('my answer');
    await say(page, 'my better answer');
    const edit = await bob.waitForEvent(room, (e) => e.getContent()['m.relates_to']?.rel_type === 'm.replace', 'edit of the reply');
    expect(edit.getContent()).toMatchObject({ body: '* my better answer', 'm.new_content': { msgtype: 'm.text', body: 'my better answer' } });
    expect(edit.getContent()['m.relates_to']).toEqual({ rel_type: 'm.replace', event_id: reply.getId() });
    await page.waitForFunction(
      ([r, e]) => (window as unknown as { __comp: ComposerHarness }).__comp.row(r, e)?.body === 'my better answer',
      [room, reply.getId()!] as const,
      WAIT,
    );
    expect((await bob.timeline(room)).find((e) => e.getId() === reply.getId())?.getOriginalContent()['m.relates_to']).toEqual({
      'm.in_reply_to': { event_id: question },
    });

    // Editing the message of several lines keeps every line break.
    await waitForRow(page, room, multi);
    await h(page, (x, a) => x.edit(...(a as [string, string])), [room, multi]);
    await page.waitForSelector('[data-edit-bar]', WAIT);
    expect(await page.inputValue(INPUT)).toBe('first line\nsecond line\n\nfourth line');
    await page.focus(INPUT);
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' changed');
    await page.keyboard.press('Enter');
    const edit2 = await bob.waitForEvent(room, (e) => e.getContent()['m.relates_to']?.event_id === multi, 'edit of the lines');
    expect(edit2.getContent()['m.new_content'].body).toBe('first line\nsecond line\n\nfourth line changed');

    // Shift+Enter breaks the line, Enter sends; the input grows a few lines, then scrolls.
    const oneLine = await page.$eval(INPUT, (el) => el.clientHeight);
    await page.focus(INPUT);
    await page.keyboard.type('alpha');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('beta');
    const twoLines = await page.$eval(INPUT, (el) => el.clientHeight);
    expect(twoLines).toBeGreaterThan(oneLine);
    for (let i = 0; i < 12; i++) await page.keyboard.press('Shift+Enter');
    const many = await page.$eval(INPUT, (el) => ({ client: el.clientHeight, scroll: el.scrollHeight }));
    expect(many.client).toBeLessThan(oneLine * 8);
    expect(many.scroll).toBeGreaterThan(many.client);
    await page.keyboard.type('gamma');
    await page.keyboard.press('Enter');
    await bob.waitForMessage(room, `alpha\nbeta${'\n'.repeat(12)}gamma`);
    expect(await page.inputValue(INPUT)).toBe('');

    // Reply from the row's toolbar: the input takes the focus, so the keys
    // land there; a reply of three lines is three lines in its formatted body
    // (the quoted body's lines too), for the peer and in the own row.
    const rowOf = (id: string) => page.locator(`[data-timeline] [data-event-id="${id}"]`);
    const focused = () => page.evaluate((sel) => document.activeElement === document.querySelector(sel), INPUT);
    await rowOf(question).hover();
    await rowOf(question).locator('[data-tool="reply"]').click();
    await page.waitForSelector('[data-reply-bar]', WAIT);
    expect(await focused()).toBe(true);
    await page.keyboard.type('row A');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('row B');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('row C');
    await page.keyboard.press('Enter');
    const threeLines = await bob.waitForEvent(room, (e) => e.getContent().body?.endsWith('row A\nrow B\nrow C') === true, 'reply of three lines');
    expect(threeLines.getContent().formatted_body).toMatch(/<br\/>what<br>now\?<\/blockquote><\/mx-reply>row A<br>row B<br>row C$/);
    await waitForRow(page, room, threeLines.getId()!);
    expect(await rowOf(threeLines.getId()!).locator('[data-body]').innerText()).toBe('row A\nrow B\nrow C');

    // A reply without a fallback (as newer clients send it) that begins with
    // a quote of its own: the row and the edit box keep the quote, and so does the edit.
    const quoting = await other.sendText(room, '> as you said\n\nmy own words', { replyTo: question });
    await waitForRow(page, room, quoting);
    expect(await rowOf(quoting).locator('[data-body] blockquote').innerText()).toBe('as you said');
    await rowOf(quoting).hover();
    await rowOf(quoting).locator('[data-tool="edit"]').click();
    await page.waitForSelector('[data-edit-bar]', WAIT);
    expect(await focused()).toBe(true);
    expect(await page.inputValue(INPUT)).toBe('> as you said\n\nmy own words');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(', edited');
    await page.keyboard.press('Enter');
    const quoteEdit = await bob.waitForEvent(room, (e) => e.getContent()['m.relates_to']?.event_id === quoting, 'edit of the quoting reply');
    expect(quoteEdit.getContent()['m.new_content'].body).toBe('> as you said\n\nmy own words, edited');
    await page.waitForFunction(
      ([r, e]) => (window as unknown as { __comp: ComposerHarness }).__comp.row(r, e)?.body === '> as you said\n\nmy own words, edited',
      [room, quoting] as const,
      WAIT,
    );
    expect(await rowOf(quoting).locator('[data-body] blockquote').innerText()).toBe('as you said');
  });
});

describe('drafts', () => {
  test('text deleted stays deleted; text typed just before an edit is back when the edit ends by Escape or by the close button', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Drafts', preset: 'public_chat', members: [user.userId] });
    const other = hs().seed.room({ creator: bob.userId, name: 'Elsewhere', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    const page = await openAs(user);
    await openRoom(page, room);
    await say(page, 'mine to edit');
    const mine = (await bob.waitForMessage(room, 'mine to edit')).getId()!;
    await waitForRow(page, room, mine);
    const rowOf = (id: string) => page.locator(`[data-timeline] [data-event-id="${id}"]`);
    const saved = async (text: string) => {
      await page.fill(INPUT, text);
      await page.waitForSelector('[data-draft-saved]', WAIT);
    };
    const awayAndBack = async () => {
      await openRoom(page, other);
      expect(await page.inputValue(INPUT)).toBe('');
      await openRoom(page, room);
    };

    // Deleted after it was saved: the room shows an empty input again.
    await saved('words to delete');
    await page.focus(INPUT);
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await awayAndBack();
    expect(await page.inputValue(INPUT)).toBe('');

    // Typed over a saved draft, then Edit at once: ending the edit either way
    // gives back what was typed, and it stays the room's draft.
    await saved('an older draft');
    await page.fill(INPUT, 'typed just before');
    for (const end of ['Escape', 'close'] as const) {
      await rowOf(mine).hover();
      await rowOf(mine).locator('[data-tool="edit"]').click();
      await page.waitForSelector('[data-edit-bar]', WAIT);
      expect(await page.inputValue(INPUT)).toBe('mine to edit');
      if (end === 'Escape') await page.press(INPUT, 'Escape');
      else await page.click('[data-edit-bar] button[aria-label="Cancel edit"]');
      await page.waitForSelector('[data-edit-bar]', { ...WAIT, state: 'detached' });
      expect(await page.inputValue(INPUT)).toBe('typed just before');
    }
    await awayAndBack();
    expect(await page.inputValue(INPUT)).toBe('typed just before');
  });

  test('text typed the moment before a voice channel takes the composer away is in the input on return', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Words', preset: 'public_chat', members: [user.userId] });
    const voice = hs().seed.room({
      creator: bob.userId,
      name: 'Lounge',
      preset: 'public_chat',
      members: [user.userId],
      creation_content: { type: 'org.matrix.msc3417.call' },
    });
    await bob.waitForRoom(room);
    const page = await openAs(user);
    await page.waitForFunction((id) => (window as unknown as { __comp: ComposerHarness }).__comp.rooms().includes(id), voice, WAIT);
    await openRoom(page, room);
    await page.fill(INPUT, 'said just before');
    await h(page, (x, id) => x.selectRoom(id as string), voice);
    await page.waitForSelector(`[data-voice-view="${voice}"]`, WAIT);
    expect(await page.$(`[data-composer="${room}"]`)).toBeNull();
    await openRoom(page, room);
    expect(await page.inputValue(`[data-composer="${room}"] ${INPUT}`)).toBe('said just before');
  });
});

describe('offline queue', () => {
  test('offline: two texts, a reply and an edit are queued and reach the peer in order once online', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Queue', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    const target = await bob.sendText(room, 'target');
    const page = await openAs(user);
    await openRoom(page, room);
    await say(page, 'mine');
    const mine = (await bob.waitForMessage(room, 'mine')).getId()!;
    await waitForRow(page, room, target);
    await waitForRow(page, room, mine);

    await context!.setOffline(true);
    await say(page, 'first offline');
    await say(page, 'second offline');
    await h(page, (x, a) => x.reply(...(a as [string, string])), [room, target]);
    await say(page, 'reply offline');
    await h(page, (x, a) => x.edit(...(a as [string, string])), [room, mine]);
    await page.waitForFunction((sel) => (document.querySelector(sel) as HTMLInputElement).value === 'mine', INPUT, WAIT);
    await say(page, 'mine, edited offline');
    await page.waitForFunction(() => (window as unknown as { __comp: ComposerHarness }).__comp.queue().length === 4, undefined, WAIT);
    expect(await page.$('[data-send-error]')).toBeNull();

    await context!.setOffline(false);
    await bob.waitForEvent(room, (e) => e.getContent().body === '* mine, edited offline', 'queued edit');
    const bodies = (await messagesOf(bob, room)).map((e) => e.getContent().body as string);
    expect(bodies.slice(-4)).toEqual(['first offline', 'second offline', 'reply offline', '* mine, edited offline']);
    const queuedReply = (await messagesOf(bob, room)).find((e) => e.getContent().body === 'reply offline')!;
    expect(queuedReply.getContent()['m.relates_to']).toEqual({ 'm.in_reply_to': { event_id: target } });
    await page.waitForFunction(() => (window as unknown as { __comp: ComposerHarness }).__comp.queue().length === 0, undefined, WAIT);

    // A queued message the server refuses stays queued, with no unsent copy
    // in the room; the next flush sends it once.
    await context!.setOffline(true);
    await say(page, 'refused at first');
    await page.waitForFunction(() => (window as unknown as { __comp: ComposerHarness }).__comp.queue().length === 1, undefined, WAIT);
    const sendPath = `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`;
    hs().fault({ method: 'PUT', path: sendPath, status: 403, times: 1 });
    const beforeFlush = lastSeq();
    await context!.setOffline(false);
    await expect
      .poll(
        () =>
          hs()
            .requestsTo('PUT', sendPath)
            .filter((r) => r.seq > beforeFlush && r.status === 403).length,
        WAIT,
      )
      .toBe(1);
    await page.waitForTimeout(300);
    expect(await h(page, (x, r) => x.unsent(r as string), room)).toBe(0);
    expect(await h(page, (x) => x.queue().length)).toBe(1);
    await context!.setOffline(true);
    await context!.setOffline(false);
    await bob.waitForMessage(room, 'refused at first');
    await page.waitForFunction(() => (window as unknown as { __comp: ComposerHarness }).__comp.queue().length === 0, undefined, WAIT);
    expect((await messagesOf(bob, room)).filter((e) => e.getContent().body === 'refused at first')).toHaveLength(1);
  });

  test("one account's queued message is never sent by the next account, nor kept on disk; after sign-out the network events send nothing", async () => {
    const alice = newUser(hs());
    const bob = newUser(hs());
    const carol = await peer('carol');
    const room = hs().seed.room({ creator: carol.userId, name: 'Shared', preset: 'public_chat', members: [alice.userId, bob.userId] });
    await carol.waitForRoom(room);
    const stored = () => page.evaluate(() => localStorage.getItem('vexlorin-offline-queue'));
    const sentBodies = (after: number) =>
      hs()
        .requestsTo('PUT', /\/send\//)
        .filter((r) => r.seq > after)
        .map((r) => (r.body as { body?: unknown }).body);
    // A queue as an earlier version wrote it: its items name no account.
    const old = { id: 1, roomId: room, payload: { kind: 'text', body: 'queued by an earlier version' }, timestamp: 1 };
    const start = lastSeq();
    const page = await openAs(alice, { 'vexlorin-offline-queue': { state: { queue: [old], isOnline: true }, version: 0 } });
    await openRoom(page, room);
    expect(await stored()).toBeNull();

    await context!.setOffline(true);
    await say(page, 'written by alice');
    await page.waitForFunction(() => (window as unknown as { __comp: ComposerHarness }).__comp.queue().length === 1, undefined, WAIT);
    expect(await stored()).toBeNull();
    // Back online, the server refuses the one try: the message stays queued.
    const sendPath = `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`;
    hs().fault({ method: 'PUT', path: sendPath, status: 403, times: 1 });
    await context!.setOffline(false);
    await expect
      .poll(
        () =>
          hs()
            .requestsTo('PUT', sendPath)
            .filter((r) => r.seq > start && r.status === 403).length,
        WAIT,
      )
      .toBe(1);
    expect(await h(page, (x) => x.queue().length)).toBe(1);

    // The tab goes on to the login page (Alice's session ends with it) and Bob signs in.
    await page.goto(chromium.url() + '/login');
    await signIn(page, hs().url, bob);
    await page.waitForSelector('[data-layout="desktop"]', SIGNED_IN_TIMEOUT);
    await openRoom(page, room);
    await say(page, 'written by bob');
    await carol.waitForMessage(room, 'written by bob');
    await page.waitForTimeout(500);
    expect(sentBodies(start).filter((b) => b !== 'written by bob')).toEqual(['written by alice']);
    expect((await messagesOf(carol, room)).map((e) => e.getContent().body)).not.toContain('written by alice');
    expect(await stored()).toBeNull();

    await h(page, (x) => x.logout());
    await page.waitForSelector('[data-layout="desktop"]', { ...WAIT, state: 'detached' });
    const after = lastSeq();
    await context!.setOffline(true);
    await context!.setOffline(false);
    await page.waitForTimeout(500);
    expect(hs().requests.filter((r) => r.seq > after && r.path.includes('/send/'))).toEqual([]);
  });
});

/** Puts files into the composer's file input, built in the page (the large ones never cross the wire). */
function chooseFiles(page: Page, files: { name: string; type: string; size?: number; png?: [number, number] }[]) {
  return page.evaluate(async (list) => {
    const dt = new DataTransfer();
    for (const f of list) {
      let blob: Blob;
      if (f.png) {
        const canvas = document.createElement('canvas');
        [canvas.width, canvas.height] = f.png;
        blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), 'image/png'));
      } else blob = new Blob([new Uint8Array(f.size ?? 0).fill(7)]);
      dt.items.add(new File([blob], f.name, { type: f.type }));
    }
    const input = document.querySelector('[data-file-input]') as HTMLInputElement;
    input.files = dt.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, files);
}

const trayNames = (page: Page) => page.$$eval('[data-pending-file]', (els) => els.map((e) => e.getAttribute('data-pending-file')));

/** Reads the alert the program's own dialog shows and presses OK. */
async function readAlert(page: Page): Promise<{ title: string; text: string }> {
  const text = page.locator('[data-alert-text]');
  await text.waitFor(WAIT);
  const dialog = page.locator('[role="dialog"]', { has: text });
  const shown = { title: await dialog.locator('h2').innerText(), text: await text.innerText() };
  await dialog.locator('[data-alert-ok]').click();
  await dialog.waitFor({ ...WAIT, state: 'detached' });
  return shown;
}

/** The parts of an element (itself included) whose text is cut: clipped, ended with an ellipsis or outside a box that clips it. */
function cutParts(el: Element): string[] {
  const cut: string[] = [];
  const name = (e: Element) => `${e.tagName.toLowerCase()}.${[...e.classList].join('.')}`;
  for (const part of [el, ...el.querySelectorAll('*')]) {
    const style = getComputedStyle(part);
    if (part.scrollWidth > part.clientWidth || part.scrollHeight > part.clientHeight) cut.push(`${name(part)} overflows`);
    if (style.textOverflow === 'ellipsis' || style.webkitLineClamp !== 'none') cut.push(`${name(part)} is cut short`);
  }
  const box = el.getBoundingClientRect();
  for (let up = el.parentElement; up; up = up.parentElement) {
    if (getComputedStyle(up).overflow === 'visible') continue;
    const clip = up.getBoundingClientRect();
    if (box.left < clip.left - 1 || box.right > clip.right + 1 || box.top < clip.top - 1 || box.bottom > clip.bottom + 1)
      cut.push(`${name(up)} clips it`);
  }
  return cut;
}

describe('uploads', () => {
  test('file dialog, paste and drop: an image with its size and a file reach the peer; too large files alert; a refused upload stays in the tray', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Files', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    const page = await openAs(user);
    await openRoom(page, room);
    // The upload button's plus is drawn, not a character that may lack a font.
    expect(await page.$eval('[data-upload-button]', (b) => ({ icon: !!b.querySelector('svg[data-upload-icon]'), text: b.textContent }))).toEqual({
      icon: true,
      text: '',
    });
    // The engine's own script dialog is never used.
    const engineDialogs: string[] = [];
    page.on('dialog', (d) => {
      engineDialogs.push(d.message());
      void d.accept();
    });

    // 150 MiB first: the alert, in the program's own dialog; nothing added.
    await chooseFiles(page, [
      { name: 'huge.bin', type: 'application/octet-stream', size: 150 * 2 ** 20 },
      { name: 'small.txt', type: 'text/plain', size: 10 },
    ]);
    expect(await readAlert(page)).toEqual({ title: 'Vexlorin', text: 'Maximum file size exceeded. Max 100 MB' });
    expect(await trayNames(page)).toEqual([]);
    expect(engineDialogs).toEqual([]);

    await chooseFiles(page, [
      { name: 'pic.png', type: 'image/png', png: [31, 17] },
      { name: 'notes.txt', type: 'text/plain', size: 12 },
    ]);
    // A pasted image and a dropped file join them.
    await page.evaluate(async () => {
      const canvas = document.createElement('canvas');
      canvas.width = 5;
      canvas.height = 6;
      const blob = await new Promise<Blob>((r) => canvas.toBlob((b) => r(b!), 'image/png'));
      const paste = new DataTransfer();
      paste.items.add(new File([blob], 'pasted.png', { type: 'image/png' }));
      document
        .querySelector('[data-composer-input]')!
        .dispatchEvent(new ClipboardEvent('paste', { clipboardData: paste, bubbles: true, cancelable: true }));
      const drop = new DataTransfer();
      drop.items.add(new File(['dropped bytes'], 'dropped.txt', { type: 'text/plain' }));
      const zone = document.querySelector('[data-drop-zone]')!;
      zone.dispatchEvent(new DragEvent('dragenter', { dataTransfer: drop, bubbles: true, cancelable: true }));
      zone.dispatchEvent(new DragEvent('drop', { dataTransfer: drop, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => document.querySelectorAll('[data-pending-file]').length === 4, undefined, WAIT);
    expect(await page.$('[data-drop-overlay]')).toBeNull();
    await page.click('[data-send-uploads]');
    await page.waitForFunction(() => document.querySelectorAll('[data-pending-file]').length === 0, undefined, WAIT);
    const pic = await bob.waitForMessage(room, 'pic.png');
    expect(pic.getContent()).toMatchObject({ msgtype: 'm.image', info: { mimetype: 'image/png', w: 31, h: 17 } });
    expect(String(pic.getContent().url)).toMatch(/^mxc:\/\//);
    expect((await bob.waitForMessage(room, 'pasted.png')).getContent().info).toMatchObject({ w: 5, h: 6 });
    expect((await bob.waitForMessage(room, 'notes.txt')).getContent()).toMatchObject({ msgtype: 'm.file', info: { size: 12 } });
    expect((await bob.waitForMessage(room, 'dropped.txt')).getContent().msgtype).toBe('m.file');

    // Refused by the server (too large for it, then an internal error): the
    // failed file and the one after it stay with the error; the send tile
    // tries again and posts both.
    await chooseFiles(page, [
      { name: 'refused.bin', type: 'application/octet-stream', size: 2048 },
      { name: 'later.bin', type: 'application/octet-stream', size: 16 },
    ]);
    await page.waitForSelector('[data-pending-file="later.bin"]', WAIT);
    const refusal = 'Upload too large: this server takes files of at most 1 KiB, and this one is larger';
    hs().fault({
      method: 'POST',
      path: '/_matrix/media/v3/upload',
      status: 413,
      body: { errcode: 'M_TOO_LARGE', error: refusal },
      times: 1,
    });
    await page.click('[data-send-uploads]');
    await page.waitForSelector('[data-upload-error]', WAIT);
    expect(await trayNames(page)).toEqual(['refused.bin', 'later.bin']);
    // The whole text can be read where it shows, without hovering.
    const error = page.locator('[data-upload-error]');
    expect(await error.innerText()).toContain(refusal);
    expect(await error.evaluate(cutParts)).toEqual([]);
    await page.click('[data-send-uploads]');
    await bob.waitForMessage(room, 'later.bin');
    expect((await bob.waitForMessage(room, 'refused.bin')).getContent().info).toMatchObject({ size: 2048 });
    await page.waitForFunction(() => document.querySelectorAll('[data-pending-file]').length === 0, undefined, WAIT);
  });

  test('a file removed from the tray during the run is not posted; a file added meanwhile waits its turn and is posted', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Tray', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    const page = await openAs(user);
    await openRoom(page, room);
    await chooseFiles(page, [
      { name: 'slow.bin', type: 'application/octet-stream', size: 64 },
      { name: 'gone.bin', type: 'application/octet-stream', size: 64 },
    ]);
    await page.waitForSelector('[data-pending-file="gone.bin"]', WAIT);
    const start = lastSeq();
    hs().fault({ method: 'POST', path: '/_matrix/media/v3/upload', delayMs: 2_000, times: 2 });
    await page.click('[data-send-uploads]');
    await page.waitForFunction(() => document.querySelector('[data-send-uploads]')?.hasAttribute('disabled'), undefined, WAIT);
    const remove = (name: string) => page.$eval(`[data-pending-file="${name}"] button[aria-label="Remove"]`, (b) => (b as HTMLButtonElement).click());
    await chooseFiles(page, [{ name: 'late.bin', type: 'application/octet-stream', size: 64 }]);
    await page.waitForSelector('[data-pending-file="late.bin"]', WAIT);
    await remove('slow.bin');
    await remove('gone.bin');
    await bob.waitForMessage(room, 'late.bin');
    await page.waitForFunction(() => document.querySelectorAll('[data-pending-file]').length === 0, undefined, WAIT);
    await page.waitForTimeout(2_500);
    const bodies = (await messagesOf(bob, room)).map((e) => e.getContent().body);
    expect(bodies.filter((b) => String(b).endsWith('.bin'))).toEqual(['late.bin']);
    expect(hs().requests.filter((r) => r.seq > start && r.path.includes('/send/'))).toHaveLength(1);
  });

  test('in an encrypted room the server holds ciphertext and the peer decrypts the file byte for byte', async () => {
    const user = newUser(hs());
    const bob = await peer('bob', true);
    const room = await bob.createRoom({ name: 'Secret files', encrypted: true, invite: [user.userId] });
    hs().seed.join(room, user.userId);
    await bob.waitForMember(room, user.userId);
    const page = await openAs(user);
    await openRoom(page, room);
    const start = lastSeq();
    await chooseFiles(page, [{ name: 'secret.txt', type: 'text/plain', size: 4096 }]);
    await page.waitForSelector('[data-pending-file="secret.txt"]', WAIT);
    await page.click('[data-send-uploads]');
    const msg = await bob.waitForEvent(room, (e) => e.getType() === 'm.room.message' && e.getContent().body === 'secret.txt', 'file', 30_000);
    const content = msg.getContent();
    expect(content.url).toBeUndefined();
    expect(content.file).toMatchObject({ v: 'v2', key: { alg: 'A256CTR', kty: 'oct' } });
    expect(content.info).toMatchObject({ mimetype: 'text/plain', size: 4096 });
    const upload = hs().requests.find((r) => r.seq > start && r.method === 'POST' && r.path.includes('/media/') && r.path.endsWith('/upload'));
    expect(upload?.headers['content-type']).toBe('application/octet-stream');
    const [server, mediaId] = String(content.file.url).slice('mxc://'.length).split('/');
    const get = hs().ca ? fetchWithCa(hs().ca!.caCert) : fetch;
    const res = await get(`${hs().url}/_matrix/client/v1/media/download/${server}/${mediaId}`, {
      headers: { Authorization: `Bearer ${bob.client.getAccessToken()}` },
    });
    const cipher = await res.arrayBuffer();
    const plain = new Uint8Array(4096).fill(7);
    expect(new Uint8Array(cipher)).not.toEqual(plain);
    expect(new Uint8Array(await decryptAttachment(cipher, content.file))).toEqual(plain);
  });
});

describe('location', () => {
  test('a share posts a first message and one per move; stopping redacts only the first; denied permission shows the bubble and sends nothing', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Where', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(room);
    const page = await openAs(user, {}, ['geolocation']);
    await context!.setGeolocation({ latitude: 52.52, longitude: 13.405, accuracy: 20 });
    await openRoom(page, room);
    await page.click('[data-location-button]');
    const first = await bob.waitForEvent(room, (e) => e.getContent().msgtype === 'm.location', 'first location');
    expect(first.getContent()).toMatchObject({ body: 'My Live Location', geo_uri: 'geo:52.52,13.405;u=20' });
    await page.waitForSelector('[data-location-button="active"]', WAIT);
    await context!.setGeolocation({ latitude: 48.1, longitude: 11.6, accuracy: 5 });
    const moved = await bob.waitForEvent(room, (e) => e.getContent().geo_uri === 'geo:48.1,11.6;u=5', 'update');
    await page.click('[data-location-button]');
    await bob.waitForEvent(room, (e) => e.getId() === first.getId() && e.isRedacted(), 'redaction');
    expect((await bob.timeline(room)).find((e) => e.getId() === moved.getId())?.isRedacted()).toBe(false);
    await page.waitForSelector('[data-location-button="idle"]', WAIT);

    await context!.clearPermissions();
    const after = lastSeq();
    await page.click('[data-location-button]');
    await page.waitForSelector('[data-location-error]', WAIT);
    await page.waitForTimeout(500);
    expect(hs().requests.filter((r) => r.seq > after && r.path.includes('/send/'))).toEqual([]);
  });

  test('a share stays in its room: in another room the button names it, moves still go there, and stop ends it without posting anywhere else', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const home = hs().seed.room({ creator: bob.userId, name: 'Home base', preset: 'public_chat', members: [user.userId] });
    const away = hs().seed.room({ creator: bob.userId, name: 'Elsewhere', preset: 'public_chat', members: [user.userId] });
    await bob.waitForRoom(home);
    await bob.waitForRoom(away);
    const page = await openAs(user, {}, ['geolocation']);
    await context!.setGeolocation({ latitude: 1, longitude: 2, accuracy: 3 });
    await openRoom(page, home);
    await page.click('[data-location-button]');
    const first = await bob.waitForEvent(home, (e) => e.getContent().msgtype === 'm.location', 'first location');
    await page.waitForSelector('[data-location-button="active"]', WAIT);

    await openRoom(page, away);
    await page.waitForSelector('[data-location-button="active"]', WAIT);
    expect(await page.getAttribute('[data-location-button]', 'title')).toBe('Stop sharing location in \u2068Home base\u2069');
    await context!.setGeolocation({ latitude: 4, longitude: 5, accuracy: 6 });
    await bob.waitForEvent(home, (e) => e.getContent().geo_uri === 'geo:4,5;u=6', 'move posted to the share room');

    await page.click('[data-location-button]');
    await bob.waitForEvent(home, (e) => e.getId() === first.getId() && e.isRedacted(), 'redaction');
    await page.waitForSelector('[data-location-button="idle"]', WAIT);
    const after = lastSeq();
    await context!.setGeolocation({ latitude: 7, longitude: 8, accuracy: 9 });
    await page.waitForTimeout(1_000);
    expect(hs().requests.filter((r) => r.seq > after && r.path.includes('/send/'))).toEqual([]);
    expect((await messagesOf(bob, away)).filter((e) => e.getContent().msgtype === 'm.location')).toEqual([]);
  });
});
