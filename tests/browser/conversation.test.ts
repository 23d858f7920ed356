// The conversation view in Chromium against the test homeserver: the real
// page signed in for real, other users played by the homeserver's seeding and
// by real peers.

import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import type { ConversationHarness } from '../../testing/browser/harnesses/conversation/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('conversation', { homeserver: hs });

const WAIT = { timeout: 15_000, polling: 50 };
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const ROWS = '[data-timeline] [data-event-id]';

/** Signs a new user in on the real page and waits for the main layout. */
async function openAs(user: TestUser = newUser(hs()), records: Record<string, unknown> = {}): Promise<{ page: Page; user: TestUser }> {
  const page = await chromium.signIn(user, { records: { 'vexlorin-settings': SETTINGS, ...records } });
  return { page, user };
}

/** Another user, as a real client. */
const peer = (name: string, crypto = false) => chromium.peer(name, { crypto });

/** Signs the user in, waits for the room and opens it. */
async function openRoom(user: TestUser, roomId: string): Promise<Page> {
  const { page } = await openAs(user);
  await waitForRoom(page, roomId);
  await h(page, (x, id) => x.selectRoom(id as string), roomId);
  await page.waitForSelector(`[data-timeline="${roomId}"]`, WAIT);
  return page;
}

/** The row of an event, once it shows. */
function row(page: Page, eventId: string) {
  return page.locator(`[data-timeline] [data-event-id="${eventId}"]`);
}

const { run: h } = inPage<ConversationHarness>('__conv');

async function waitForRoom(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __conv: ConversationHarness }).__conv.rooms().includes(id), roomId, WAIT);
}

const rowCount = (page: Page) => page.$$eval(ROWS, (els) => els.length);

/** Where a row's top is, relative to the pane's visible top. */
function rowOffset(page: Page, eventId: string): Promise<number> {
  return page.evaluate((id) => {
    const pane = document.querySelector('[data-timeline]')!;
    const row = pane.querySelector(`[data-event-id="${CSS.escape(id)}"]`)!;
    return row.getBoundingClientRect().top - pane.getBoundingClientRect().top;
  }, eventId);
}

/** Scrolls the pane to its top, as the user reaching the top does. */
async function scrollToTop(page: Page): Promise<void> {
  await page.evaluate(() => {
    const pane = document.querySelector('[data-timeline]')!;
    pane.scrollTop = 0;
  });
}

/** The first row in view (its id), which must stay in place when rows are added above. */
function firstRowInView(page: Page): Promise<string> {
  return page.evaluate(() => {
    const pane = document.querySelector('[data-timeline]')!;
    const top = pane.getBoundingClientRect().top;
    for (const row of pane.querySelectorAll('[data-event-id]')) {
      if (row.getBoundingClientRect().bottom > top + 1) return row.getAttribute('data-event-id')!;
    }
    return '';
  });
}

const PNG_PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

const lastSeq = () => hs().requests.at(-1)?.seq ?? 0;

describe('timeline', () => {
  test('450 messages: 200 rows, then 400 and 450 at the top with the view kept, then older history, until it ends', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-${user.name}` }).userId;
    const room = hs().seed.room({ creator: alice, name: 'History', preset: 'public_chat', members: [user.userId] });
    hs().seed.messages(room, alice, 450);
    const { page } = await openAs(user);
    await waitForRoom(page, room);
    expect(await h(page, (x, id) => x.loadMessages(id as string, 450), room)).toBe(450);
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await page.waitForSelector('[data-show-older]', WAIT);
    expect(await rowCount(page)).toBe(200);
    expect(await page.innerText('[data-show-older]')).toBe('Show older messages (250 hidden)');

    for (const want of [400, 450]) {
      // At the top the first drawn row is in view, where its offset in the list puts it.
      const [anchor, offset] = await page.$eval(ROWS, (row) => {
        const pane = row.closest('[data-timeline]')!;
        return [row.getAttribute('data-event-id')!, row.getBoundingClientRect().top - pane.getBoundingClientRect().top + pane.scrollTop] as const;
      });
      await scrollToTop(page);
      await page.waitForFunction(([sel, n]) => document.querySelectorAll(sel as string).length === n, [ROWS, want] as const, WAIT);
      expect(Math.abs((await rowOffset(page, anchor)) - offset)).toBeLessThan(2);
    }
    expect(await page.$('[data-show-older]')).toBeNull();

    // The whole list is drawn: the next top asks the homeserver for older events.
    let after = lastSeq();
    await scrollToTop(page);
    await hs().waitForRequest({ method: 'GET', path: `/_matrix/client/v3/rooms/${room}/messages`, after });
    await page.waitForFunction(() => !document.body.innerText.includes('Loading older messages...'), undefined, WAIT);

    // Only the room's creation was left: the history has ended, and the top asks for nothing more.
    after = lastSeq();
    await page.evaluate(() => {
      const pane = document.querySelector('[data-timeline]')!;
      pane.scrollTop = 50;
    });
    await scrollToTop(page);
    await page.waitForTimeout(1_000);
    expect(hs().requests.filter((r) => r.seq > after && r.path.endsWith('/messages'))).toEqual([]);
    expect(await rowCount(page)).toBe(450);
  });

  test('history loaded beyond a window that held the whole list stays hidden above the rows, which keep their place', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-${user.name}` }).userId;
    const room = hs().seed.room({ creator: alice, name: 'Longer', preset: 'public_chat', members: [user.userId] });
    hs().seed.messages(room, alice, 260);
    const { page } = await openAs(user);
    await waitForRoom(page, room);
    expect(await h(page, (x, id) => x.loadMessages(id as string, 200), room)).toBe(200);
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await page.waitForFunction(([sel, n]) => document.querySelectorAll(sel as string).length === n, [ROWS, 200] as const, WAIT);
    expect(await page.$('[data-show-older]')).toBeNull();

    // At the top, before the answer: where the first row is.
    const [anchor, offset] = await page.$eval(ROWS, (first) => {
      const pane = first.closest('[data-timeline]')!;
      pane.scrollTop = 0;
      return [first.getAttribute('data-event-id')!, first.getBoundingClientRect().top - pane.getBoundingClientRect().top] as const;
    });
    await page.waitForFunction(() => document.querySelector('[data-show-older]')?.textContent === 'Show older messages (30 hidden)', undefined, WAIT);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    expect(await rowCount(page)).toBe(200);
    expect(await firstRowInView(page)).toBe(anchor);
    expect(Math.abs((await rowOffset(page, anchor)) - offset)).toBeLessThan(2);
  });
});

describe('live', () => {
  test("a peer's message, edit, reaction and redaction arrive in the open room; the own message shows once", async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Live', preset: 'public_chat', members: [user.userId] });
    hs().seed.message(room, bob.userId, 'before the page opened');
    await bob.waitForRoom(room);
    const page = await openRoom(user, room);
    await page.waitForSelector('text=before the page opened', WAIT);

    const hello = await bob.sendText(room, 'hello from bob');
    await row(page, hello).getByText('hello from bob').waitFor(WAIT);

    await bob.edit(room, hello, 'hello, edited');
    await row(page, hello).getByText('hello, edited').waitFor(WAIT);
    expect(await row(page, hello).innerText()).toContain('(edited)');
    expect(await page.locator('[data-timeline]').innerText()).not.toContain('* hello, edited');

    await bob.react(room, hello, '👍');
    await page.waitForFunction(
      ([id, ev]) =>
        (window as unknown as { __conv: ConversationHarness }).__conv.messages(id).find((m) => m.eventId === ev)?.reactions[0]?.key === '👍',
      [room, hello] as const,
      WAIT,
    );

    const gone = await bob.sendText(room, 'to be taken back');
    await row(page, gone).getByText('to be taken back').waitFor(WAIT);
    await bob.redact(room, gone);
    await row(page, gone).locator('[data-notice="deleted"]').waitFor(WAIT);
    expect(await row(page, gone).innerText()).not.toContain('to be taken back');

    await h(page, (x, id) => x.send(id as string, 'my own words'), room);
    await page.waitForFunction(
      (id) =>
        (window as unknown as { __conv: ConversationHarness }).__conv
          .messages(id)
          .some((m) => m.body === 'my own words' && m.eventId.startsWith('$')),
      room,
      WAIT,
    );
    await bob.waitForMessage(room, 'my own words');
    await page.waitForTimeout(500);
    expect(await page.locator('[data-timeline] [data-body]').filter({ hasText: 'my own words' }).count()).toBe(1);
    expect(await page.locator('[data-timeline] [data-event-id]').count()).toBe(4);
  });

  test('with a full window the view follows the bottom; scrolled up, arrivals keep the rows in view and offer the jump button', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Busy', preset: 'public_chat', members: [user.userId] });
    hs().seed.messages(room, bob.userId, 210);
    await bob.waitForRoom(room);
    const { page } = await openAs(user);
    await waitForRoom(page, room);
    expect(await h(page, (x, id) => x.loadMessages(id as string, 210), room)).toBe(210);
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await page.waitForSelector('[data-show-older]', WAIT);
    expect(await rowCount(page)).toBe(200);

    const first = await bob.sendText(room, 'live one');
    await row(page, first).waitFor(WAIT);
    expect(await rowCount(page)).toBe(200);
    await page.waitForFunction(
      () => {
        const pane = document.querySelector('[data-timeline]')!;
        return pane.scrollHeight - pane.scrollTop - pane.clientHeight < 100;
      },
      undefined,
      WAIT,
    );
    expect(await page.$('[data-jump-to-bottom]')).toBeNull();

    // Scrolled up into the middle: the next arrivals move nothing in view.
    await page.evaluate(() => {
      const pane = document.querySelector('[data-timeline]')!;
      pane.scrollTop = pane.scrollHeight / 2;
    });
    await page.waitForSelector('[data-jump-to-bottom]', WAIT);
    const anchor = await firstRowInView(page);
    const offset = await rowOffset(page, anchor);
    for (const body of ['live two', 'live three']) {
      const id = await bob.sendText(room, body);
      await page.waitForFunction(
        ([r, ev]) => (window as unknown as { __conv: ConversationHarness }).__conv.messages(r).some((m) => m.eventId === ev),
        [room, id] as const,
        WAIT,
      );
      await page.waitForTimeout(100);
      expect(await firstRowInView(page)).toBe(anchor);
      expect(Math.abs((await rowOffset(page, anchor)) - offset)).toBeLessThan(1.5);
    }
    expect(await rowCount(page)).toBe(200);

    await page.click('[data-jump-to-bottom]');
    await page.waitForFunction(
      () => {
        const pane = document.querySelector('[data-timeline]')!;
        return pane.scrollHeight - pane.scrollTop - pane.clientHeight < 100;
      },
      undefined,
      WAIT,
    );
    expect(await page.locator(ROWS).last().innerText()).toContain('live three');
  });

  test('at the bottom, the reply bar opening and an own send, reply or not, leave the pane scrolled fully to the bottom', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Replies', preset: 'public_chat', members: [user.userId] });
    hs().seed.messages(room, bob.userId, 60);
    const question = await bob.sendText(room, 'a question');
    const page = await openRoom(user, room);
    await row(page, question).waitFor(WAIT);
    // The distance from the pane's end, whole pixels apart from rounding.
    const gap = () =>
      page.evaluate(() => {
        const pane = document.querySelector('[data-timeline]')!;
        return pane.scrollHeight - pane.scrollTop - pane.clientHeight;
      });
    // Scrolling may still run a moment after a change: the pane must come to rest at its very end.
    const settlesAtBottom = async (what: string) => {
      await page
        .waitForFunction(
          () => {
            const pane = document.querySelector('[data-timeline]')!;
            return pane.scrollHeight - pane.scrollTop - pane.clientHeight < 2;
          },
          undefined,
          WAIT,
        )
        .catch(() => undefined);
      expect(await gap(), what).toBeLessThan(2);
    };
    await page.waitForFunction(
      () => {
        const pane = document.querySelector('[data-timeline]')!;
        return pane.scrollHeight > pane.clientHeight + 200 && pane.scrollHeight - pane.scrollTop - pane.clientHeight < 2;
      },
      undefined,
      WAIT,
    );

    for (const [body, reply] of [
      ['my answer', true],
      ['plain words', false],
      ['another answer', true],
    ] as const) {
      if (reply) {
        await h(page, (x, a) => x.reply(...(a as [string, string])), [room, question]);
        await page.waitForSelector('[data-reply-bar]', WAIT);
        // The bar takes room from the pane: the newest row stays in view.
        await settlesAtBottom(`${body}: reply bar open`);
      }
      await page.fill('[data-composer-input]', body);
      await page.press('[data-composer-input]', 'Enter');
      await page.waitForSelector('[data-reply-bar]', { ...WAIT, state: 'detached' });
      const sent = await bob.waitForEvent(room, (e) => String(e.getContent().body).endsWith(body), body);
      await row(page, sent.getId()!).waitFor(WAIT);
      await settlesAtBottom(body);
      expect(await page.locator(ROWS).last().getAttribute('data-event-id')).toBe(sent.getId());
    }
  });

  test('a row that comes to lie under the resting pointer shows its toolbar, and the row that moved away shows none', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    for (const [what, earlier] of [
      ['a few rows', 3],
      ['a full window', 60],
    ] as const) {
      const room = hs().seed.room({ creator: bob.userId, name: `Resting ${earlier}`, preset: 'public_chat', members: [user.userId] });
      hs().seed.messages(room, bob.userId, earlier);
      const last = await bob.sendText(room, 'the last one');
      const page = await openRoom(user, room);
      await row(page, last).waitFor(WAIT);
      await page.waitForTimeout(500);
      // The pointer rests a little above the end of the newest row, where the next one will land.
      const box = (await row(page, last).boundingBox())!;
      await page.mouse.move(box.x + 120, box.y + box.height - 6);
      const withToolbar = () =>
        page.$$eval('[data-timeline] [data-event-id]:has([data-toolbar])', (els) => els.map((el) => el.getAttribute('data-event-id')));
      await expect.poll(withToolbar, WAIT).toEqual([last]);

      const arrivals: [string, () => Promise<string>][] = [
        ["a peer's message", () => bob.sendText(room, 'from bob')],
        [
          'an own message sent with Enter',
          async () => {
            await page.fill('[data-composer-input]', 'from me');
            await page.press('[data-composer-input]', 'Enter');
            return (await bob.waitForMessage(room, 'from me')).getId()!;
          },
        ],
      ];
      for (const [arrival, send] of arrivals) {
        const id = await send();
        await row(page, id).waitFor(WAIT);
        // The timeline settles at its end a frame or two after the row is drawn.
        const under = () =>
          page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('[data-event-id]')?.getAttribute('data-event-id'), [
            box.x + 120,
            box.y + box.height - 6,
          ] as const);
        await expect.poll(under, { ...WAIT, message: `${what}, ${arrival}: the new row lies under the pointer` }).toBe(id);
        await expect.poll(withToolbar, { ...WAIT, message: `${what}, ${arrival}` }).toEqual([id]);
      }
      await page.close();
    }
  });

  test('an encrypted message whose key arrives late shows once the key is there', async () => {
    const user = newUser(hs());
    const bob = await peer('bob', true);
    const room = await bob.createRoom({ name: 'Secret', encrypted: true, invite: [user.userId] });
    hs().seed.join(room, user.userId);
    await bob.waitForMember(room, user.userId);
    const page = await openRoom(user, room);
    const deviceId = (await h(page, (x) => x.deviceId())) as string;
    // Bob knows the page's device before he sends.
    const deadline = Date.now() + 15_000;
    for (;;) {
      const devices = await bob.crypto.getUserDeviceInfo([user.userId], true);
      if (devices.get(user.userId)?.has(deviceId)) break;
      if (Date.now() > deadline) throw new Error('the page never published its device keys');
      await new Promise((r) => setTimeout(r, 200));
    }

    hs().fault({ method: 'PUT', path: '/_matrix/client/v3/sendToDevice/m.room.encrypted/*', deferMs: 4_000, times: 1 });
    const id = await bob.sendText(room, 'the secret');
    await row(page, id).locator('[data-notice]').waitFor(WAIT);
    expect(await row(page, id).innerText()).not.toContain('the secret');
    await row(page, id).getByText('the secret').waitFor({ timeout: 20_000 });
    expect(await row(page, id).locator('[data-notice]').count()).toBe(0);
  });
});

describe('reactions', () => {
  test('an own reaction from an earlier session, removed here, leaves the screen and stays gone after switching rooms', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Reacted', preset: 'public_chat', members: [user.userId] });
    const other = hs().seed.room({ creator: bob.userId, name: 'Elsewhere', preset: 'public_chat', members: [user.userId] });
    const target = hs().seed.message(room, bob.userId, 'react to me');
    // Sent by the user before this session began.
    hs().seed.event({
      roomId: room,
      sender: user.userId,
      type: 'm.reaction',
      content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: target, key: '👍' } },
    });
    await bob.react(room, target, '🎉');
    const page = await openRoom(user, room);
    const chip = row(page, target).locator('[data-reaction-chip][data-own]');
    await chip.waitFor(WAIT);
    expect(await chip.innerText()).toContain('1');

    await chip.click();
    await row(page, target)
      .locator('[data-reaction-chip][data-own]')
      .waitFor({ state: 'detached', ...WAIT });
    await bob.waitForEvent(room, (e) => e.getType() === 'm.room.redaction', 'redaction');
    await page.waitForTimeout(1_500);
    expect(await row(page, target).locator('[data-reaction-chip]').count()).toBe(1);

    await h(page, (x, id) => x.selectRoom(id as string), other);
    await page.waitForSelector(`[data-timeline="${other}"]`, WAIT);
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await row(page, target).waitFor(WAIT);
    await page.waitForTimeout(500);
    expect(await row(page, target).locator('[data-reaction-chip]').count()).toBe(1);
    expect(await row(page, target).locator('[data-reaction-chip][data-own]').count()).toBe(0);
  });

  test('a reaction refused or sent offline leaves no chip; one pressed away while still sending is redacted once sent; a refused delete says so', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Unsent', preset: 'public_chat', members: [user.userId] });
    const target = hs().seed.message(room, bob.userId, 'react to me');
    const mine = hs().seed.message(room, user.userId, 'mine to delete');
    const page = await openRoom(user, room);
    await row(page, mine).waitFor(WAIT);
    const chips = row(page, target).locator('[data-reaction-chip]');
    const reactionPath = `/_matrix/client/v3/rooms/${room}/send/m.reaction/*`;
    const reactionStatuses = () =>
      hs()
        .requestsTo('PUT', reactionPath)
        .map((r) => r.status);
    const failures: string[] = [];
    page.on('console', (m) => {
      if (m.type() === 'error') failures.push(m.text());
    });
    const react = async () => {
      await row(page, target).hover();
      await row(page, target).locator('[data-tool="react"]').click();
      await row(page, target).locator('[data-quick-bar] button').first().click();
    };
    const failed = (n: number) => expect.poll(() => failures.filter((f) => f.startsWith('Failed to send reaction:')).length, WAIT).toBe(n);

    // Refused by the server: the chip the press drew goes again.
    hs().fault({ method: 'PUT', path: reactionPath, status: 403, times: 1 });
    await react();
    await failed(1);
    await expect.poll(() => chips.count(), WAIT).toBe(0);

    // Offline: the same, and nothing is sent later.
    await page.context().setOffline(true);
    await react();
    await failed(2);
    await expect.poll(() => chips.count(), WAIT).toBe(0);
    await page.context().setOffline(false);
    await page.waitForTimeout(1_500);
    expect(await chips.count()).toBe(0);
    expect(reactionStatuses()).toEqual([403]);

    // Pressed again while its send is still under way: removed once the server has it.
    hs().fault({ method: 'PUT', path: reactionPath, delayMs: 1_500, times: 1 });
    const after = lastSeq();
    await react();
    await row(page, target).locator('[data-reaction-chip][data-own]').click();
    const redaction = await hs().waitForRequest({ method: 'PUT', path: `/_matrix/client/v3/rooms/${room}/redact/**`, after });
    expect(redaction.status).toBe(200);
    expect(reactionStatuses()).toEqual([403, 200]);
    await bob.waitForEvent(room, (e) => e.getType() === 'm.room.redaction', 'redaction of the reaction');
    await expect.poll(() => chips.count(), WAIT).toBe(0);
    expect(failures.filter((f) => f.includes('getPendingEvents'))).toEqual([]);

    // A delete the server refuses: the confirmation says so and the message stays.
    hs().fault({
      method: 'PUT',
      path: `/_matrix/client/v3/rooms/${room}/redact/**`,
      status: 403,
      body: { errcode: 'M_FORBIDDEN', error: 'Not allowed here' },
      times: 1,
    });
    await row(page, mine).hover();
    await row(page, mine).locator('[data-tool="delete"]').click();
    await row(page, mine).locator('[data-delete-confirm] button', { hasText: 'Delete' }).click();
    await expect
      .poll(() => row(page, mine).locator('[data-delete-error]').textContent(), WAIT)
      .toBe('The message could not be deleted: Not allowed here');
    expect(await row(page, mine).locator('[data-notice="deleted"]').count()).toBe(0);
    // A second try goes through and closes the box.
    await row(page, mine).locator('[data-delete-confirm] button', { hasText: 'Delete' }).click();
    await row(page, mine).locator('[data-notice="deleted"]').waitFor(WAIT);
    expect(await row(page, mine).locator('[data-delete-confirm]').count()).toBe(0);
  });
});

describe('members', () => {
  test('the member sidebar and the settings members tab follow joins, kicks, bans and power levels while the room stays open', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = await bob.createRoom({ name: 'Members', public: true });
    await bob.client.setPowerLevel(room, user.userId, 100);
    hs().seed.join(room, user.userId);
    const carol = hs().seed.user({ username: `carol-${user.name}` }).userId;
    const dave = hs().seed.user({ username: `dave-${user.name}` }).userId;
    const page = await openRoom(user, room);
    await h(page, (x) => x.showMemberSidebar());
    const sidebar = (id: string) => `[data-member-sidebar="${room}"] [data-member="${id}"]`;
    await page.waitForSelector(sidebar(bob.userId), WAIT);

    hs().seed.join(room, carol);
    await page.waitForSelector(sidebar(carol), WAIT);
    await bob.client.setPowerLevel(room, carol, 50);
    await page.waitForSelector(`${sidebar(carol)} [data-role-badge]`, WAIT);
    await bob.client.kick(room, carol);
    await page.waitForSelector(sidebar(carol), { state: 'detached', ...WAIT });

    await h(page, (x, id) => x.openRoomSettings(id as string), room);
    await page.click('[data-settings-dialog-tab="members"]');
    const tabRow = (id: string) => `[data-members-tab="${room}"] [data-admin-member="${id}"]`;
    await page.waitForSelector(tabRow(bob.userId), WAIT);
    hs().seed.join(room, dave);
    await page.waitForSelector(tabRow(dave), WAIT);
    await bob.client.setPowerLevel(room, dave, 50);
    await page.waitForSelector(`${tabRow(dave)} [data-admin-role]:not([data-admin-role="Member"])`, WAIT);
    await bob.client.ban(room, dave);
    await page.waitForSelector(tabRow(dave), { state: 'detached', ...WAIT });
  });
});

describe('custom emoji', () => {
  test("a space's emoji in its channel: a peer's message shows the image, and the composer offers it", async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const channel = await bob.createRoom({ name: 'lobby', public: true });
    const space = await bob.createSpace({ name: 'Guild', children: [channel], public: true });
    const mxc = hs().seed.media({ data: PNG_PIXEL, contentType: 'image/png', uploader: bob.userId });
    await bob.sendState(space, 'im.ponies.room_emotes', { images: { guildcat: { url: mxc } }, pack: { display_name: 'Guild' } }, '');
    hs().seed.join(space, user.userId);
    hs().seed.join(channel, user.userId);
    const page = await openRoom(user, channel);
    const said = await bob.sendText(channel, 'hello :guildcat:');
    await row(page, said).locator('img[alt=":guildcat:"]').waitFor(WAIT);

    await page.fill('[data-composer-input]', ':guildc');
    await page.locator('[data-emoji-autocomplete]').getByText('guildcat').waitFor(WAIT);
  });
});

describe('emoji sequences', () => {
  /** The images inside an element, as [alt, file name, loaded]. */
  const images = (page: Page, selector: string) =>
    page.$$eval(selector + ' img', (imgs) =>
      imgs.map((i) => [i.getAttribute('alt'), i.getAttribute('src')?.replace(/^.*\//, ''), (i as HTMLImageElement).naturalWidth > 0]),
    );

  test('skin tones, keycaps, joined and flag sequences each show as one image in a message, a reaction and a room name', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-e-${user.name}` }).userId;
    const room = hs().seed.room({ creator: alice, name: 'dev 👩‍💻', preset: 'public_chat', members: [user.userId] });
    const said = hs().seed.message(room, alice, 'a 👍🏽 b 👩‍💻 c 👨‍👩‍👧 d 🏳️‍🌈 e 🧑🏾‍🚀 f 1️⃣ g ✌🏿 h 🇩🇪 i 🐦‍🔥');
    hs().seed.event({
      roomId: room,
      sender: alice,
      type: 'm.reaction',
      content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: said, key: '🧑🏾‍🚀' } },
    });
    const page = await openRoom(user, room);
    await row(page, said).locator('[data-reaction-chip]').waitFor(WAIT);
    // Every image has loaded (the set serves the file) before they are read.
    await page.waitForFunction(
      (id) => [...document.querySelectorAll(`[data-event-id="${CSS.escape(id)}"] img`)].every((i) => (i as HTMLImageElement).complete),
      said,
      WAIT,
    );

    expect(await images(page, `[data-event-id="${said}"] [data-body]`)).toEqual([
      ['👍🏽', '1f44d-1f3fd.svg', true],
      ['👩‍💻', '1f469-200d-1f4bb.svg', true],
      ['👨‍👩‍👧', '1f468-200d-1f469-200d-1f467.svg', true],
      ['🏳️‍🌈', '1f3f3-fe0f-200d-1f308.svg', true],
      ['🧑🏾‍🚀', '1f9d1-1f3fe-200d-1f680.svg', true],
      ['1️⃣', '31-20e3.svg', true],
      ['✌🏿', '270c-1f3ff.svg', true],
      ['🇩🇪', '1f1e9-1f1ea.svg', true],
      // A sequence newer than the image set: its two parts.
      ['🐦', '1f426.svg', true],
      ['🔥', '1f525.svg', true],
    ]);
    expect(await images(page, `[data-event-id="${said}"] [data-reaction-chip]`)).toEqual([['🧑🏾‍🚀', '1f9d1-1f3fe-200d-1f680.svg', true]]);
    expect(await images(page, `[data-channel-id="${room}"]`)).toEqual([['👩‍💻', '1f469-200d-1f4bb.svg', true]]);
  });
});

describe('read receipts', () => {
  const receipts = (room: string, after: number) =>
    hs().requests.filter((r) => r.seq > after && r.method === 'POST' && r.path.startsWith(`/_matrix/client/v3/rooms/${room}/receipt/m.read/`));

  test('sent with the setting on; none with it off, none while the page is hidden, then sent when it shows', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-r-${user.name}` }).userId;
    const room = hs().seed.room({ creator: alice, name: 'Receipts', preset: 'public_chat', members: [user.userId] });
    const last = hs().seed.messages(room, alice, 3).at(-1)!;
    const start = lastSeq();
    const page = await openRoom(user, room);
    await hs().waitForRequest({ method: 'POST', path: `/_matrix/client/v3/rooms/${room}/receipt/m.read/${last}`, after: start });
    await page.waitForFunction((id) => (window as unknown as { __conv: ConversationHarness }).__conv.unread(id) === 0, room, WAIT);

    // Off: arrivals are shown but not receipted.
    await h(page, (x) => x.setReadReceipts(false));
    let after = lastSeq();
    const quiet = hs().seed.message(room, alice, 'while off');
    await row(page, quiet).waitFor(WAIT);
    await page.waitForTimeout(800);
    expect(receipts(room, after)).toEqual([]);

    // Hidden: nothing either, until the page shows again.
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await h(page, (x) => x.setReadReceipts(true));
    const unseen = hs().seed.message(room, alice, 'while hidden');
    await row(page, unseen).waitFor(WAIT);
    await page.waitForTimeout(800);
    expect(receipts(room, after)).toEqual([]);

    after = lastSeq();
    await page.evaluate(() => {
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'visible' });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await hs().waitForRequest({ method: 'POST', path: `/_matrix/client/v3/rooms/${room}/receipt/m.read/${unseen}`, after });
    const stored = hs().store.rooms.get(room)!.receipts;
    expect([...stored.values()].some((r) => r.userId === user.userId && r.eventId === unseen && r.type === 'm.read')).toBe(true);
  });

  test("a peer's edit in the open room is receipted; an own message's local echo never is", async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const room = hs().seed.room({ creator: bob.userId, name: 'Edits', preset: 'public_chat', members: [user.userId] });
    const first = hs().seed.message(room, bob.userId, 'first words');
    await bob.waitForRoom(room);
    const start = lastSeq();
    const page = await openRoom(user, room);
    await hs().waitForRequest({ method: 'POST', path: `/_matrix/client/v3/rooms/${room}/receipt/m.read/${first}`, after: start });

    // The edit adds no row, yet it is the newest event the user sees.
    let after = lastSeq();
    const edit = await bob.edit(room, first, 'first words, edited');
    await row(page, first).getByText('first words, edited').waitFor(WAIT);
    await hs().waitForRequest({ method: 'POST', path: `/_matrix/client/v3/rooms/${room}/receipt/m.read/${edit}`, after });

    // The own message waits for the server a while: its local echo is shown, but not receipted.
    after = lastSeq();
    hs().fault({ method: 'PUT', path: `/_matrix/client/v3/rooms/${room}/send/m.room.message/*`, delayMs: 1_500, times: 1 });
    await h(page, (x, id) => x.send(id as string, 'mine, slowly'), room);
    await page.waitForFunction(
      (id) =>
        (window as unknown as { __conv: ConversationHarness }).__conv
          .messages(id)
          .some((m) => m.body === 'mine, slowly' && m.eventId.startsWith('$')),
      room,
      WAIT,
    );
    await page.waitForTimeout(500);
    const ids = receipts(room, after).map((r) => decodeURIComponent(r.path.split('/').at(-1)!));
    expect(ids.filter((id) => !id.startsWith('$'))).toEqual([]);
  });
});

describe('jump to a message', () => {
  test('selecting a room and its message in one step highlights the row; a target not in the room is dropped', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-j-${user.name}` }).userId;
    const here = hs().seed.room({ creator: alice, name: 'Here', preset: 'public_chat', members: [user.userId] });
    const there = hs().seed.room({ creator: alice, name: 'There', preset: 'public_chat', members: [user.userId] });
    hs().seed.messages(here, alice, 5);
    const ids = hs().seed.messages(there, alice, 12, 'there');
    const page = await openRoom(user, here);
    await waitForRoom(page, there);

    await h(page, (x, a) => x.jump((a as string[])[0], (a as string[])[1]), [there, ids[2]]);
    await page.waitForSelector(`[data-timeline="${there}"] [data-event-id="${ids[2]}"].message-highlight`, WAIT);
    expect(await h(page, (x) => x.jumpTarget())).toBeNull();
    await page.waitForFunction((id) => !document.querySelector(`[data-event-id="${id}"]`)!.classList.contains('message-highlight'), ids[2], WAIT);

    await h(page, (x, a) => x.jump((a as string[])[0], (a as string[])[1]), [here, ids[4]]);
    await page.waitForFunction(() => (window as unknown as { __conv: ConversationHarness }).__conv.jumpTarget() === null, undefined, WAIT);
    expect(await page.$('.message-highlight')).toBeNull();
  });
});

describe('hostile events', () => {
  test('wrongly typed fields, odd relations, a 64 KiB body and thousands of reactions: the room opens and shows no error', async () => {
    const user = newUser(hs());
    const mallory = hs().seed.user({ username: `mallory-${user.name}` }).userId;
    const room = hs().seed.room({ creator: mallory, name: 'Rough', preset: 'public_chat', members: [user.userId] });
    const send = (content: Record<string, unknown>, type = 'm.room.message') => hs().seed.event({ roomId: room, sender: mallory, type, content });
    const target = send({ msgtype: 'm.text', body: 'a fine message' });
    const redacted = send({ msgtype: 'm.text', body: 'soon gone' });
    hs().seed.redact(room, mallory, redacted);
    const cases = [
      { msgtype: 'm.text', body: 42 },
      { msgtype: 'm.text', body: 'fb', formatted_body: { html: true }, format: 'org.matrix.custom.html' },
      { msgtype: 7, body: 'msgtype' },
      { msgtype: 'm.file', body: 'url', url: 9 },
      { msgtype: 'm.location', body: 'geo', geo_uri: ['geo:1,2'] },
      { msgtype: 'm.image', body: 'info', info: 'big', file: 'mxc://x/y' },
      { msgtype: 'm.image', body: 'list info', info: [1, 2] },
      { msgtype: 'm.text', body: 'relates', 'm.relates_to': 'm.thread' },
      { msgtype: 'm.text', body: 'rel type', 'm.relates_to': { rel_type: 5, event_id: target } },
      { msgtype: 'm.text', body: 'reply id', 'm.relates_to': { 'm.in_reply_to': { event_id: { $ne: 1 } } } },
      { msgtype: 'm.text', body: 'reply unknown', 'm.relates_to': { 'm.in_reply_to': { event_id: '$nowhere' } } },
      { msgtype: 'm.text', body: 'reply redacted', 'm.relates_to': { 'm.in_reply_to': { event_id: redacted } } },
      { msgtype: 'm.text', body: 'unknown thread', 'm.relates_to': { rel_type: 'm.thread', event_id: '$nowhere' } },
      { msgtype: 'm.text', body: '* new', 'm.new_content': 'not an object', 'm.relates_to': { rel_type: 'm.replace', event_id: target } },
      { msgtype: 'm.text', body: 'x'.repeat(65_536) },
      { msgtype: 'm.text', body: '<img src=x onerror="document.title=1"> <span data-event-id="$fake">fake</span>' },
    ];
    for (const c of cases) send(c);
    for (const key of [5, '', '__proto__', 'constructor', { x: 1 }])
      send({ 'm.relates_to': { rel_type: 'm.annotation', event_id: target, key } }, 'm.reaction');
    for (let i = 0; i < 2000; i++) send({ 'm.relates_to': { rel_type: 'm.annotation', event_id: target, key: `k${i % 1500}` } }, 'm.reaction');
    const lastWord = send({ msgtype: 'm.text', body: 'the last word' });

    const { page } = await openAs(user);
    await waitForRoom(page, room);
    await h(page, (x, id) => x.loadAll(id as string), room);
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await row(page, lastWord).waitFor(WAIT);
    expect(await page.locator('[data-row-error]').count()).toBe(0);
    expect(await page.locator('[role="alert"]').count()).toBe(0);
    // Edits are not rows: the 16 cases less the one edit, the target, the redacted message and the last word.
    expect(await rowCount(page)).toBe(cases.length - 1 + 3);
    const target0 = ((await h(page, (x, id) => x.messages(id as string), room)) as { eventId: string; body: string; reactions: unknown[] }[]).find(
      (m) => m.eventId === target,
    )!;
    expect(target0.body).toBe('a fine message');
    expect(target0.reactions.length).toBeGreaterThanOrEqual(1500);
    expect(await page.title()).not.toBe('1');
    // The row draws a few lines of them, the most used; the rest wait behind one chip.
    const bar = row(page, target).locator('[data-reactions]');
    expect(await bar.locator('[data-reaction-chip]').count()).toBe(12);
    expect(await bar.locator('[data-more-reactions]').innerText()).toBe(`+${target0.reactions.length - 12}`);
    expect((await bar.boundingBox())!.height).toBeLessThan(200);
  }, 90_000);
});

describe('a homeserver from before v1.7, which applies edits when it serves events', () => {
  test('an edit the rules refuse shows the original, fetched once by id; a valid one shows as edited', async () => {
    const user = newUser(hs());
    const seed = hs().seed;
    const bob = seed.user({ username: `bob-${user.name}` }).userId;
    const room = seed.room({ creator: bob, name: 'Older server', preset: 'public_chat', members: [user.userId] });
    const message = (body: string) => seed.message(room, bob, body);
    const edit = (target: string, newContent: unknown) =>
      seed.event({
        roomId: room,
        sender: bob,
        type: 'm.room.message',
        content: { msgtype: 'm.text', body: '* edit', 'm.new_content': newContent, 'm.relates_to': { rel_type: 'm.replace', event_id: target } },
      });
    const blanked = message('the first words');
    const retyped = message('a plain message');
    const fine = message('a typo');
    edit(blanked, { msgtype: 'm.text', body: 7 });
    edit(retyped, { msgtype: 'm.notice', body: 'now a notice' });
    edit(fine, { msgtype: 'm.text', body: 'no typo' });
    // More than the first sync brings: the edited messages come from history as well.
    seed.messages(room, bob, 25);
    hs().configure({ server_side_edits: true });
    try {
      const page = await openRoom(user, room);
      await h(page, (x, id) => x.loadAll(id as string), room);
      await row(page, blanked).getByText('the first words').waitFor(WAIT);
      await row(page, retyped).getByText('a plain message').waitFor(WAIT);
      await row(page, fine).getByText('no typo').waitFor(WAIT);
      expect(await h(page, (x, a) => x.messages((a as string[])[0]).find((m) => m.eventId === (a as string[])[1])?.type, [room, retyped])).toBe(
        'm.text',
      );
      const fetched = hs()
        .requestsTo('GET', '/_matrix/client/v3/rooms/*/event/*')
        .filter((r) => r.path.includes(room))
        .map((r) => r.path.split('/').at(-1));
      expect(fetched.sort()).toEqual([blanked, retyped, fine].sort());
    } finally {
      hs().configure({ server_side_edits: false });
    }
  });
});

describe('channel sidebar', () => {
  const SIDEBAR = '[data-channel-sidebar]';

  test('Home lists direct messages and rooms outside spaces; a click opens the room', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-s-${user.name}` }).userId;
    const dm = hs().seed.room({ creator: alice, is_direct: true, invite: [user.userId] });
    hs().seed.join(dm, user.userId);
    hs().seed.message(dm, alice, 'psst');
    // Three members: a room of two counts as a direct message.
    const carol = hs().seed.user({ username: `carol-s-${user.name}` }).userId;
    const lobby = hs().seed.room({ creator: alice, name: 'Lobby', preset: 'public_chat', members: [user.userId, carol] });
    const inSpace = hs().seed.room({ creator: alice, name: 'Inner', preset: 'public_chat', members: [user.userId] });
    hs().seed.space({ creator: alice, name: 'Guild', preset: 'public_chat', members: [user.userId], children: [inSpace] });
    const { page } = await openAs(user);
    await page.waitForSelector(`${SIDEBAR} [data-channel-id="${lobby}"]`, WAIT);
    await page.waitForSelector(`${SIDEBAR} [data-dm-id="${dm}"]`, WAIT);
    expect(await page.innerText('[data-sidebar-title]')).toBe('Direct Messages');
    expect(await page.$(`${SIDEBAR} [data-channel-id="${inSpace}"]`)).toBeNull();
    expect(await page.locator(`[data-dm-id="${dm}"]`).innerText()).toContain(`alice-s-${user.name}`);

    await page.click(`[data-channel-id="${lobby}"] button`);
    await page.waitForSelector(`[data-timeline="${lobby}"]`, WAIT);
    await page.click(`[data-dm-id="${dm}"]`);
    await page.waitForSelector(`[data-timeline="${dm}"] >> text=psst`, WAIT);
    // Opening the DM loaded its messages: the row shows the last one under the partner's name.
    await page.waitForSelector(`[data-dm-id="${dm}"] [data-preview] >> text=psst`, WAIT);
  });

  test('a space: sections in its order, favourites apart, hidden channels left out', async () => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-g-${user.name}` }).userId;
    const general = hs().seed.room({ creator: alice, name: 'general', preset: 'public_chat', members: [user.userId] });
    const chess = hs().seed.room({ creator: alice, name: 'chess', preset: 'public_chat', members: [user.userId] });
    const lounge = hs().seed.room({
      creator: alice,
      name: 'Lounge',
      preset: 'public_chat',
      members: [user.userId],
      creation_content: { type: 'org.matrix.msc3417.call' },
    });
    const staff = hs().seed.room({
      creator: alice,
      name: 'staff',
      preset: 'public_chat',
      members: [user.userId],
      initial_state: [{ type: 'org.vexlorin.room.access', state_key: '', content: { minPowerLevelToView: 50 } }],
    });
    const space = hs().seed.space({
      creator: alice,
      name: 'Guild',
      preset: 'public_chat',
      members: [user.userId],
      children: [general, chess, lounge, staff],
    });
    hs().seed.state(space, alice, 'org.vexlorin.space.categories', {
      categories: [{ id: 'cat_games', name: 'Games', channelIds: [chess] }],
      sectionOrder: ['cat_games', '__text', '__voice'],
    });
    const { page } = await openAs(user, {
      'vexlorin-channel-prefs': { state: { prefs: { [general]: { isFavorite: true, isMuted: false, notificationLevel: 'mentions' } } }, version: 0 },
    });
    await waitForRoom(page, lounge);
    await h(page, (x, id) => x.selectSpace(id as string), space);
    await page.waitForSelector(`[data-section-id="cat_games"] [data-channel-id="${chess}"]`, WAIT);
    expect(await page.innerText('[data-sidebar-title]')).toBe('Guild');
    const sections = await page.$$eval('[data-section-id]', (els) =>
      els.map((e) => [e.getAttribute('data-section-id'), e.getAttribute('data-section-count')]),
    );
    // Not a manager: the text section is empty (its one room is a favourite) and not shown.
    expect(sections).toEqual([
      ['cat_games', '1'],
      ['__voice', '1'],
    ]);
    expect(await page.locator(`[data-favorites] [data-channel-id="${general}"]`).count()).toBe(1);
    expect(await page.$(`[data-channel-id="${staff}"]`)).toBeNull();
    expect(await page.$('[data-create-section]')).toBeNull();

    await page.click('[data-section-title="cat_games"]');
    expect(await page.$(`[data-channel-id="${chess}"]`)).toBeNull();
  });

  test("a peer's invitations: one accepted with a double press sends one join, one declined after a refusal the user is told of", async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const welcome = await bob.createRoom({ name: 'Welcome', invite: [user.userId] });
    const spam = await bob.createRoom({ name: 'Spam', invite: [user.userId] });
    const { page } = await openAs(user);
    await page.waitForSelector(`[data-invite="${welcome}"]`, WAIT);
    await page.waitForSelector(`[data-invite="${spam}"]`, WAIT);
    // The inviter by the name the invitation carries; the id on hover.
    const from = page.locator(`[data-invite="${welcome}"] [data-invite-sender]`);
    const bobName = hs().store.users.get(bob.userId)?.displayname;
    expect(bobName).toBeTruthy();
    expect(await from.textContent()).toBe(`from ${bobName}`);
    expect(await from.getAttribute('title')).toBe(`\u2068${bobName}\u2069 (${bob.userId})`);

    const after = lastSeq();
    await page.locator(`[data-invite="${welcome}"] [data-accept]`).dblclick();
    // A room of two with a name of its own: a channel, not a direct message.
    await page.waitForSelector(`[data-channel-id="${welcome}"]`, WAIT);
    expect(await page.$(`[data-dm-id="${welcome}"]`)).toBeNull();
    expect(await page.$(`[data-invite="${welcome}"]`)).toBeNull();
    expect(
      hs().requests.filter(
        (r) => r.seq > after && r.method === 'POST' && (r.path.endsWith(`/join/${welcome}`) || r.path.endsWith(`/rooms/${welcome}/join`)),
      ),
    ).toHaveLength(1);

    // A refused decline reaches the user as a notice and leaves the invitation to press again.
    hs().fault({ method: 'POST', path: `/_matrix/client/v3/rooms/${spam}/leave`, status: 500, times: 1 });
    await page.click(`[data-invite="${spam}"] [data-decline]`);
    await page.waitForSelector('[data-notice] >> text=Failed to decline.', WAIT);
    await page.waitForSelector(`[data-invite="${spam}"] [data-decline]:not([disabled])`, WAIT);
    await page.click(`[data-invite="${spam}"] [data-decline]`);
    await page.waitForSelector(`[data-invite="${spam}"]`, { state: 'detached', ...WAIT });
    await bob.waitForMember(spam, user.userId, 'leave');
    expect(await page.$('[data-invites]')).toBeNull();
  });

  test("an invitation from a peer whose name is turned right to left by an override names the peer's id, as the member list does", async () => {
    const user = newUser(hs());
    const mallory = await peer('mallory');
    await mallory.client.setDisplayName('\u202Eecila');
    const room = await mallory.createRoom({ name: 'Welcome', invite: [user.userId] });
    const { page } = await openAs(user);
    const from = page.locator(`[data-invite="${room}"] [data-invite-sender]`);
    await from.waitFor(WAIT);
    expect(await from.textContent()).toBe(`from ecila (${mallory.userId})`);
  });

  test.each([
    { inviter: 'Al Stone', cut: false },
    { inviter: 'Alexandra Konstantinopoulou-Wellington', cut: true },
  ])('an invitation from "$inviter" shows as much of the name as fits, cut at its end; name and id on hover', async ({ inviter, cut }) => {
    const user = newUser(hs());
    const alice = hs().seed.user({ username: `alice-i-${user.name}`, displayname: inviter }).userId;
    const room = hs().seed.room({ creator: alice, name: 'Welcome', invite: [user.userId] });
    const { page } = await openAs(user);
    const from = page.locator(`[data-invite="${room}"] [data-invite-sender]`);
    await from.waitFor(WAIT);
    const shown = await from.evaluate((line) => {
      const name = line.querySelector('bdi')!;
      const l = line.getBoundingClientRect();
      const n = name.getBoundingClientRect();
      // Where "from " ends, measured on its own text.
      const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
      let fromText = walker.nextNode()!;
      while (!fromText.textContent!.startsWith('from')) fromText = walker.nextNode()!;
      const range = document.createRange();
      range.setStart(fromText, 0);
      range.setEnd(fromText, 5);
      return {
        // The line itself shows everything it holds; only the name may be cut.
        lineCut: line.scrollWidth > line.clientWidth,
        nameCut: name.scrollWidth > name.clientWidth,
        // A cut name fills the rest of the line: its end is where the line ends.
        nameToLineEnd: Math.round(l.right - n.right),
        // The name begins right after "from ".
        gapAfterFrom: Math.round(n.left - range.getBoundingClientRect().right),
        text: line.textContent,
      };
    });
    expect(shown.text).toBe(`from ${inviter}`);
    expect(shown.lineCut).toBe(false);
    expect(shown.nameCut).toBe(cut);
    if (cut) expect(shown.nameToLineEnd).toBe(0);
    expect(shown.gapAfterFrom).toBe(0);
    expect(await from.getAttribute('title')).toBe(`\u2068${inviter}\u2069 (${alice})`);
  });

  test('direct messages: listed by m.direct or a direct invite; a room of two with its own name is a channel; accepting a direct invite records it', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const named = await bob.createRoom({ name: 'Planning', encrypted: true, invite: [user.userId] });
    const unnamed = await bob.createRoom({ invite: [user.userId] });
    const listed = await bob.createRoom({ name: 'Listed', invite: [user.userId] });
    for (const id of [named, unnamed, listed]) hs().seed.join(id, user.userId);
    hs().seed.accountData(user.userId, 'm.direct', { [bob.userId]: [listed] });
    const alone = hs().seed.room({ creator: user.userId, name: 'Notes to self', preset: 'private_chat' });
    const direct = await bob.createRoom({ name: 'Bob and me', invite: [user.userId], isDirect: true });
    const { page } = await openAs(user);
    await page.waitForSelector(`[data-invite="${direct}"]`, WAIT);
    for (const id of [named, unnamed, listed, alone]) await waitForRoom(page, id);
    const isDm = (id: string) => h(page, (x, r) => x.isDm(r as string), id);
    expect([await isDm(named), await isDm(unnamed), await isDm(listed), await isDm(alone)]).toEqual([false, true, true, false]);
    await page.waitForSelector(`[data-channel-id="${named}"]`, WAIT);
    expect(await page.$(`[data-dm-id="${named}"]`)).toBeNull();
    expect(await page.locator(`[data-channel-id="${alone}"]`).innerText()).toContain('Notes to self');

    await page.click(`[data-invite="${direct}"] [data-accept]`);
    await page.waitForSelector(`[data-dm-id="${direct}"]`, WAIT);
    await expect
      .poll(() => hs().store.users.get(user.userId)?.accountData.get('m.direct')?.content, { timeout: 10_000 })
      .toEqual({ [bob.userId]: [listed, direct] });
  });

  test('a manager creates, renames and deletes a section; a peer sees each change', async () => {
    const user = newUser(hs());
    const bob = await peer('bob');
    const chat = await bob.createRoom({ name: 'chat', public: true });
    const space = await bob.createSpace({ name: 'Guild', children: [chat], public: true });
    await bob.sendState(space, 'm.room.power_levels', {
      users: { [bob.userId]: 100, [user.userId]: 50 },
      users_default: 0,
      events: {},
      state_default: 50,
    });
    hs().seed.join(space, user.userId);
    hs().seed.join(chat, user.userId);
    const { page } = await openAs(user);
    await waitForRoom(page, chat);
    await h(page, (x, id) => x.selectSpace(id as string), space);
    await page.waitForSelector('[data-create-section]', WAIT);
    // A manager sees the empty voice section with its hint.
    await page.waitForSelector('[data-empty-section="__voice"]', WAIT);

    const categories = async (want: (c: { id: string; name: string; channelIds: string[] }[]) => boolean) => {
      const deadline = Date.now() + 15_000;
      for (;;) {
        const event = bob.client.getRoom(space)?.currentState.getStateEvents('org.vexlorin.space.categories', '');
        const content = event?.getContent() as
          { categories?: { id: string; name: string; channelIds: string[] }[]; sectionOrder?: string[] } | undefined;
        if (content?.categories && want(content.categories)) return content;
        if (Date.now() > deadline) throw new Error(`bob never saw the sections: ${JSON.stringify(content)}`);
        await new Promise((r) => setTimeout(r, 100));
      }
    };

    await page.click('[data-create-section]');
    await page.fill('[data-section-name]', '  Games  ');
    await page.press('[data-section-name]', 'Enter');
    const created = await categories((c) => c.some((x) => x.name === 'Games'));
    const id = created.categories!.find((x) => x.name === 'Games')!.id;
    expect(created.sectionOrder).toEqual(['__text', id, '__voice']);
    await page.waitForSelector(`[data-section-id="${id}"] [data-empty-section="${id}"]`, WAIT);

    await page.dblclick(`[data-section-title="${id}"]`);
    await page.fill(`[data-rename-section="${id}"]`, 'Board games');
    await page.press(`[data-rename-section="${id}"]`, 'Enter');
    await categories((c) => c.some((x) => x.id === id && x.name === 'Board games'));
    await page.waitForSelector(`[data-section-title="${id}"] >> text=Board games`, WAIT);

    await page.hover(`[data-section-title="${id}"]`);
    await page.click(`[data-delete-section="${id}"]`);
    const deleted = await categories((c) => !c.some((x) => x.id === id));
    expect(deleted.sectionOrder).toEqual(['__text', '__voice']);
    await page.waitForSelector(`[data-section-id="${id}"]`, { state: 'detached', ...WAIT });
  });
});
