// The create channel, create space, new direct message, leave and quick
// profile dialogs in Chromium against the test homeserver: the real page
// signed in once for the whole file, the homeserver's request log for the
// exact bodies, and a real peer reading what the page wrote.
import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { Peer, waitFor } from '../../testing/peer/peer';
import type { AdminHarness } from '../../testing/browser/harnesses/admin-create/harness';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000, userDirectorySearchAll: true });
const chromium = useChromium('admin-create', { homeserver: hs });
let page: Page;
let me: TestUser;
let watcher: Peer;
// A space of the user's own with one section, and a space where the user is a plain member.
let mySpace: string;
let theirSpace: string;
// Spaces where the user is an admin (50) and one write a channel needs is raised to 100.
let childRaised: string;
let sectionsRaised: string;

const WAIT = { timeout: 15_000, polling: 50 };
const ENC = { type: 'm.room.encryption', state_key: '', content: { algorithm: 'm.megolm.v1.aes-sha2' } };
const CATEGORIES = 'org.vexlorin.space.categories';
// Moderators may kick, ban and redact in what the program creates.
const MODERATION = { kick: 25, ban: 25, redact: 25 };

function h<T>(f: (h: AdminHarness, arg: unknown) => T, arg?: unknown): Promise<Awaited<T>> {
  return page.evaluate(
    ([src, a]) => new Function('h', 'arg', `return (${src})(h, arg);`)((window as unknown as { __admin: AdminHarness }).__admin, a),
    [f.toString(), arg] as const,
  ) as Promise<Awaited<T>>;
}

function until(f: (h: AdminHarness, arg: unknown) => unknown, arg?: unknown): Promise<unknown> {
  return page.waitForFunction(
    ([src, a]) => new Function('h', 'arg', `return (${src})(h, arg);`)((window as unknown as { __admin: AdminHarness }).__admin, a),
    [f.toString(), arg] as const,
    WAIT,
  );
}

const lastSeq = () => hs().requests.at(-1)?.seq ?? 0;
const since = (seq: number, method: string, path: RegExp) => hs().requests.filter((r) => r.seq > seq && r.method === method && path.test(r.path));

async function openDialog(id: string): Promise<void> {
  await h((x, a) => x.openModal(a as string), id);
  await page.waitForSelector(`[data-dialog="${id}"]`, WAIT);
}
async function dialogClosed(): Promise<void> {
  try {
    await until((x) => x.activeModal() === null);
  } catch (err) {
    const shown = await page.locator('[data-dialog-error]').allInnerTexts();
    throw new Error(`the dialog stayed open${shown.length ? ` showing "${shown.join(' ')}"` : ''}`, { cause: err });
  }
}

beforeAll(async () => {
  me = newUser(hs());
  const seed = hs().seed;
  const w = seed.user({ username: `watcher-${me.name}`, displayname: 'Watcher' });
  mySpace = seed.space({ creator: me.userId, name: 'Mine', preset: 'public_chat', members: [w.userId] });
  seed.state(mySpace, me.userId, CATEGORIES, {
    categories: [{ id: 'cat_alpha', name: 'Alpha', channelIds: [] }],
    sectionOrder: ['cat_alpha', '__text', '__voice'],
  });
  theirSpace = seed.space({ creator: w.userId, name: 'Theirs', preset: 'public_chat', members: [me.userId] });
  const raised = (type: string) => ({ users: { [w.userId]: 100, [me.userId]: 50 }, events: { [type]: 100 } });
  childRaised = seed.space({
    creator: w.userId,
    name: 'No links',
    preset: 'public_chat',
    members: [me.userId],
    power_level_content_override: raised('m.space.child'),
  });
  sectionsRaised = seed.space({
    creator: w.userId,
    name: 'No sections',
    preset: 'public_chat',
    members: [me.userId],
    power_level_content_override: raised(CATEGORIES),
  });
  seed.state(sectionsRaised, w.userId, CATEGORIES, { categories: [{ id: 'cat_beta', name: 'Beta', channelIds: [] }], sectionOrder: [] });
  seed.accountData(me.userId, 'm.direct', { '@someone:localhost': ['!old:localhost'] });
  watcher = await Peer.start({
    baseUrl: hs().url,
    userId: w.userId,
    accessToken: w.accessToken,
    deviceId: w.deviceId,
    crypto: false,
    name: 'watcher',
  });

  page = await chromium.signIn(me);
  await until(
    (x, ids) => (ids as string[]).every((id) => x.knows(id)) && x.hasCategories((ids as string[])[0]) && x.hasCategories((ids as string[])[3]),
    [mySpace, theirSpace, childRaised, sectionsRaised],
  );
});
afterAll(async () => {
  await watcher?.stop();
});
afterEach(async () => {
  if ((await h((x) => x.activeModal())) !== null) await page.keyboard.press('Escape');
});

describe('create channel', () => {
  interface Case {
    name: string;
    type: 'text' | 'voice';
    private: boolean;
    inSpace: boolean;
    encrypted: boolean;
    section?: boolean;
    body: Record<string, unknown>;
  }
  const restricted = () => ({
    type: 'm.room.join_rules',
    state_key: '',
    content: { join_rule: 'restricted', allow: [{ type: 'm.room_membership', room_id: mySpace }] },
  });
  const cases: (() => Case)[] = [
    () => ({
      name: 'text, private, in a space, encrypted, into a section',
      type: 'text',
      private: true,
      inSpace: true,
      encrypted: true,
      section: true,
      body: {
        name: 'alpha-talk',
        topic: 'About things',
        visibility: 'private',
        preset: 'private_chat',
        initial_state: [ENC],
        power_level_content_override: MODERATION,
      },
    }),
    () => ({
      name: 'voice, open, in a space, unencrypted',
      type: 'voice',
      private: false,
      inSpace: true,
      encrypted: false,
      body: {
        name: 'Lounge',
        topic: 'About things',
        visibility: 'private',
        preset: 'private_chat',
        initial_state: [restricted()],
        creation_content: { type: 'io.element.video' },
        power_level_content_override: MODERATION,
      },
    }),
    () => ({
      name: 'text, open, at home, encrypted',
      type: 'text',
      private: false,
      inSpace: false,
      encrypted: true,
      body: {
        name: 'town-square',
        topic: 'About things',
        visibility: 'public',
        preset: 'public_chat',
        initial_state: [ENC],
        power_level_content_override: MODERATION,
      },
    }),
    () => ({
      name: 'voice, private, at home, unencrypted',
      type: 'voice',
      private: true,
      inSpace: false,
      encrypted: false,
      body: {
        name: 'Quiet',
        topic: 'About things',
        visibility: 'private',
        preset: 'private_chat',
        initial_state: [],
        creation_content: { type: 'io.element.video' },
        power_level_content_override: MODERATION,
      },
    }),
  ];

  test('the table of type, privacy, place and encryption: exact bodies, the link names the server of the user id, the section reaches the peer', async () => {
    expect(new URL(hs().url).hostname).toBe('127.0.0.1');
    for (const make of cases) {
      const c = make();
      await h((x, s) => x.selectSpace(s as string | null), c.inSpace ? mySpace : null);
      await openDialog('createRoom');
      // A topic typed for a text channel is still sent after switching to voice.
      await page.fill('[data-channel-topic]', 'About things');
      if (c.type === 'voice') await page.click('[data-channel-type="voice"]');
      if (!c.private) await page.click('[data-toggle="private"] [role="switch"]');
      if (!c.encrypted) await page.click('[data-toggle="encryption"] [role="switch"]');
      if (c.section) {
        await page.click('[data-channel-section] button[aria-haspopup="listbox"]');
        await page.click('[data-channel-section] [role="option"]:has-text("Alpha")');
      }
      await page.fill('[data-channel-name]', ` ${c.body.name as string} `);
      const seq = lastSeq();
      await page.click('[data-create]');
      await dialogClosed();
      const [create] = since(seq, 'POST', /\/createRoom$/);
      expect(JSON.stringify(create.body), c.name).toBe(JSON.stringify(c.body));
      const roomId = await h((x) => x.selectedRoom());
      expect(roomId).toMatch(/^!/);
      const links = since(seq, 'PUT', /\/state\/m\.space\.child\//);
      if (!c.inSpace) {
        expect(links, c.name).toEqual([]);
        continue;
      }
      expect(links.map((r) => [r.path, r.body])).toEqual([
        [`/_matrix/client/v3/rooms/${mySpace}/state/m.space.child/${roomId}`, { via: ['localhost'] }],
      ]);
      const child = await waitFor(
        'the link as the peer sees it',
        () => watcher.client.getRoom(mySpace)?.currentState.getStateEvents('m.space.child', roomId!) ?? undefined,
      );
      expect(child.getContent()).toEqual({ via: ['localhost'] });
      if (c.section) {
        await waitFor('the section as the peer sees it', () => {
          const content = watcher.client.getRoom(mySpace)?.currentState.getStateEvents(CATEGORIES, '')?.getContent();
          return (content?.categories as { channelIds: string[] }[] | undefined)?.[0]?.channelIds.includes(roomId!);
        });
      } else {
        expect(since(seq, 'PUT', /org\.vexlorin\.space\.categories/)).toEqual([]);
      }
    }
  });

  test('a failed link keeps the new room; the second press links it without a second room', async () => {
    await h((x, s) => x.selectSpace(s as string), mySpace);
    await openDialog('createRoom');
    await page.fill('[data-channel-name]', 'retry-me');
    hs().fault({ method: 'PUT', path: `/_matrix/client/v3/rooms/${mySpace}/state/m.space.child/*`, status: 500, times: 1 });
    const seq = lastSeq();
    await page.click('[data-create]');
    await page.waitForSelector('[data-dialog-error]', WAIT);
    expect(since(seq, 'POST', /\/createRoom$/)).toHaveLength(1);
    await page.click('[data-create]');
    await dialogClosed();
    expect(since(seq, 'POST', /\/createRoom$/)).toHaveLength(1);
    const roomId = await h((x) => x.selectedRoom());
    expect(since(seq, 'PUT', /\/state\/m\.space\.child\//).map((r) => r.status)).toEqual([500, 200]);
    await waitFor('the link as the peer sees it', () => watcher.client.getRoom(mySpace)?.currentState.getStateEvents('m.space.child', roomId!));
  });

  test('a space where the user may not add channels: the failure text, and nothing is sent', async () => {
    await h((x, s) => x.selectSpace(s as string), theirSpace);
    await openDialog('createRoom');
    await page.fill('[data-channel-name]', 'not-allowed');
    // A picked emoji is appended to the name and the picker closes.
    await page.click('[data-dialog="createRoom"] button[title="Add emoji"]');
    const emoji = await page.getAttribute('[data-dialog="createRoom"] button[data-emoji]', 'data-emoji');
    await page.click('[data-dialog="createRoom"] button[data-emoji]');
    expect(await page.inputValue('[data-channel-name]')).toBe(`not-allowed${emoji}`);
    expect(await page.locator('[data-dialog="createRoom"] button[data-emoji]').count()).toBe(0);
    const seq = lastSeq();
    await page.press('[data-channel-name]', 'Enter');
    await page.waitForSelector('[data-dialog-error] >> text=Failed to create room', WAIT);
    await page.waitForTimeout(300);
    expect(since(seq, 'POST', /\/createRoom$/)).toEqual([]);
    expect(since(seq, 'PUT', /\/rooms\//)).toEqual([]);
  });

  test.each([
    ['the link raised above the user', () => childRaised, false],
    ['the sections raised above the user, a section chosen', () => sectionsRaised, true],
  ])('refused before sending: %s', async (_name, space, chooseSection) => {
    await h((x, s) => x.selectSpace(s as string), space());
    await openDialog('createRoom');
    await page.fill('[data-channel-name]', 'not-allowed');
    if (chooseSection) {
      await page.click('[data-channel-section] button[aria-haspopup="listbox"]');
      await page.click('[data-channel-section] [role="option"]:has-text("Beta")');
    }
    const seq = lastSeq();
    await page.click('[data-create]');
    await page.waitForSelector('[data-dialog-error] >> text=Failed to create room', WAIT);
    await page.waitForTimeout(300);
    expect(since(seq, 'POST', /\/createRoom$/)).toEqual([]);
    expect(since(seq, 'PUT', /\/rooms\//)).toEqual([]);
  });
});

test('create space: the exact body, and the new space is selected', async () => {
  await openDialog('createSpace');
  await page.fill('[data-space-name]', '  Guild  ');
  const seq = lastSeq();
  await page.press('[data-space-name]', 'Enter');
  await dialogClosed();
  const [create] = since(seq, 'POST', /\/createRoom$/);
  expect(JSON.stringify(create.body)).toBe(
    JSON.stringify({
      name: 'Guild',
      visibility: 'private',
      preset: 'private_chat',
      creation_content: { type: 'm.space' },
      power_level_content_override: { events_default: 0, ...MODERATION },
    }),
  );
  expect(await h((x) => x.selectedSpace())).toMatch(/^!/);
});

test('direct messages: one search per pause, no older answer over a newer list, Enter rules, one invitation marked direct, reuse of a direct room but not of a two-member channel, a failed "m.direct" write still opens the room', async () => {
  const seed = hs().seed;
  const zelda = seed.user({ username: `zelda-${me.name}`, displayname: 'Zelda Quill' });
  const chan = seed.user({ username: `chan-${me.name}`, displayname: 'Chan Partner' });
  const channel = seed.room({ creator: chan.userId, name: 'two of us', preset: 'public_chat', members: [me.userId] });
  const peer = await Peer.start({
    baseUrl: hs().url,
    userId: zelda.userId,
    accessToken: zelda.accessToken,
    deviceId: zelda.deviceId,
    crypto: false,
    name: 'zelda',
  });
  try {
    await until((x, id) => x.knows(id as string), channel);
    await openDialog('createDm');
    const searches = (seq: number) => since(seq, 'POST', /\/user_directory\/search$/);

    let seq = lastSeq();
    await page.type('[data-dm-query]', 'zeld', { delay: 40 });
    await page.waitForSelector(`[data-dm-user="${zelda.userId}"]`, WAIT);
    await page.waitForTimeout(350);
    expect(searches(seq).map((r) => r.body)).toEqual([{ search_term: 'zeld', limit: 10 }]);

    // The answer for "zelda" is held back until after the one for "chan".
    hs().fault({ method: 'POST', path: '/_matrix/client/v3/user_directory/search', delayMs: 1_500, times: 1 });
    seq = lastSeq();
    await page.fill('[data-dm-query]', 'zelda');
    await waitFor('the held search', () => searches(seq).length === 1);
    await page.fill('[data-dm-query]', 'chan');
    await page.waitForSelector(`[data-dm-user="${chan.userId}"]`, WAIT);
    await waitFor('the held answer', () => searches(seq).length === 2 && searches(seq).every((r) => r.status === 200));
    await page.waitForTimeout(200);
    expect(await page.locator('[data-dm-user]').evaluateAll((rows) => rows.map((r) => r.getAttribute('data-dm-user')))).toEqual([chan.userId]);

    // Enter on a bare name does nothing; on a full user id it starts the conversation.
    seq = lastSeq();
    await page.fill('[data-dm-query]', 'zelda');
    await page.press('[data-dm-query]', 'Enter');
    await page.waitForTimeout(400);
    expect(since(seq, 'POST', /\/createRoom$/)).toEqual([]);
    await page.fill('[data-dm-query]', zelda.userId);
    await page.press('[data-dm-query]', 'Enter');
    await dialogClosed();
    const creates = since(seq, 'POST', /\/createRoom$/);
    expect(creates.map((r) => r.body)).toEqual([{ preset: 'trusted_private_chat', invite: [zelda.userId], is_direct: true, initial_state: [ENC] }]);
    const dm = await h((x) => x.selectedRoom());
    expect(await h((x) => x.selectedSpace())).toBeNull();
    // The header names the invited partner at once, never the user.
    await page.waitForFunction(
      () => document.querySelector('[data-region="ChatHeader"] [data-room-name]')?.textContent === 'Zelda Quill',
      undefined,
      WAIT,
    );
    // So does its row among the direct messages, with the invitee's presence, not the user's.
    await page.waitForFunction((id) => document.querySelector(`[data-dm-id="${id}"]`)?.textContent?.includes('Zelda Quill'), dm, WAIT);
    expect(await page.locator(`[data-dm-id="${dm}"] [data-presence]`).getAttribute('data-presence')).toBe('offline');
    const invited = await peer.waitForRoom(dm!, 'invite');
    expect(invited.getMember(zelda.userId)?.events.member?.getContent().is_direct).toBe(true);
    const direct = await hs().waitForRequest({ method: 'PUT', path: /\/account_data\/m\.direct$/, after: seq });
    expect(direct.body).toEqual({ '@someone:localhost': ['!old:localhost'], [zelda.userId]: [dm] });

    // A second start with the same user reuses the direct room.
    await until((x, id) => x.knows(id as string), dm);
    seq = lastSeq();
    await openDialog('createDm');
    await page.fill('[data-dm-query]', zelda.userId);
    await page.press('[data-dm-query]', 'Enter');
    await dialogClosed();
    expect(await h((x) => x.selectedRoom())).toBe(dm);
    expect(since(seq, 'POST', /\/createRoom$/)).toEqual([]);

    // A channel that only two people share is not a direct room.
    await openDialog('createDm');
    await page.fill('[data-dm-query]', chan.userId);
    await page.press('[data-dm-query]', 'Enter');
    await dialogClosed();
    expect(since(seq, 'POST', /\/createRoom$/).map((r) => (r.body as { invite: string[] }).invite)).toEqual([[chan.userId]]);
    expect(await h((x) => x.selectedRoom())).not.toBe(channel);

    // A failed "m.direct" write still opens the new room.
    const third = seed.user({ username: `third-${me.name}` });
    hs().fault({ method: 'PUT', path: /\/account_data\/m\.direct$/, status: 500, times: 1 });
    seq = lastSeq();
    await openDialog('createDm');
    await page.fill('[data-dm-query]', third.userId);
    await page.press('[data-dm-query]', 'Enter');
    await dialogClosed();
    const [created] = since(seq, 'POST', /\/createRoom$/);
    expect((created.body as { invite: string[] }).invite).toEqual([third.userId]);
    expect(since(seq, 'PUT', /\/account_data\/m\.direct$/).map((r) => r.status)).toEqual([500]);
    expect(await h((x) => x.selectedRoom())).toMatch(/^!/);
  } finally {
    await peer.stop();
  }
});

test('leave: the name inserted as text in both languages, a refusal shown, and the peer sees the user leave', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1">{{roomName}} **bold**';
  const room = hs().seed.room({ creator: watcher.userId, name: hostile, preset: 'public_chat', members: [me.userId] });
  await watcher.waitForRoom(room);
  await until((x, id) => x.knows(id as string), room);
  await h((x, id) => x.selectRoom(id as string), room);
  await openDialog('leaveRoom');
  const text = () => page.innerText('[data-leave-text]');
  expect(await text()).toBe(`Are you sure you want to leave ${hostile}? You will need to be re-invited to rejoin a private channel.`);
  expect(await page.innerText('[data-leave-text] strong')).toBe(hostile);
  await h((x) => x.setLanguage('de'));
  await page.waitForFunction(
    (t) => document.querySelector('[data-leave-text]')?.textContent === t,
    `Bist du sicher, dass du ${hostile} verlassen möchtest? Du musst erneut eingeladen werden, um einem privaten Kanal wieder beizutreten.`,
    WAIT,
  );
  expect(await page.locator('[data-leave-text] img').count()).toBe(0);
  await h((x) => x.setLanguage('en'));
  // A refused leave shows the server's text and keeps the dialog for another try.
  hs().fault({
    method: 'POST',
    path: `/_matrix/client/v3/rooms/${room}/leave`,
    status: 403,
    body: { errcode: 'M_FORBIDDEN', error: 'Not now' },
    times: 1,
  });
  await page.click('[data-leave]');
  await page.waitForSelector('[data-dialog-error] >> text=Not now', WAIT);
  expect(await h((x) => x.selectedRoom())).toBe(room);
  await page.click('[data-leave]');
  await dialogClosed();
  expect(await h((x) => x.selectedRoom())).toBeNull();
  await watcher.waitForMember(room, me.userId, 'leave');
  expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
});

describe('quick profile', () => {
  // A 1×1 PNG.
  const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
  const uploads = (seq: number) => since(seq, 'POST', /\/media\/v3\/upload$/);

  test('name and avatar, then the avatar removed, as the peer reads the profile', async () => {
    await openDialog('userSettings');
    await page.fill('[data-display-name]', '  Quinn Profile ');
    await page.locator('[data-avatar-input]').setInputFiles({ name: 'me.png', mimeType: 'image/png', buffer: PNG });
    await page.waitForSelector('[data-profile-avatar^="mxc://"]', WAIT);
    const mxc = await page.getAttribute('[data-profile-avatar]', 'data-profile-avatar');
    await page.click('[data-save]');
    await page.waitForSelector('[data-dialog-success] >> text=Profile updated!', WAIT);
    await dialogClosed();
    expect(await watcher.client.getProfileInfo(me.userId)).toMatchObject({ displayname: 'Quinn Profile', avatar_url: mxc });

    await openDialog('userSettings');
    expect(await page.inputValue('[data-display-name]')).toBe('Quinn Profile');
    await page.click('[data-remove-avatar]');
    await page.click('[data-save]');
    await dialogClosed();
    const after = await watcher.client.getProfileInfo(me.userId);
    expect(after.avatar_url ?? '').toBe('');
    expect(after.displayname).toBe('Quinn Profile');
  });

  test.each([
    ['an image of exactly 10 MiB is uploaded', 'image/png', 10 * 1024 * 1024, null],
    ['one byte more is refused before any upload', 'image/png', 10 * 1024 * 1024 + 1, 'Image must be under 10 MB'],
    ['a file that is not an image is refused', 'text/plain', 5, 'Please select an image file'],
  ])('%s', async (_name, mimeType, size, refusal) => {
    await openDialog('userSettings');
    const seq = lastSeq();
    // The file is made in the page: handing 10 MiB over the browser's protocol takes long.
    const choose = () =>
      page.evaluate(
        ([type, bytes, png]) => {
          const data = new Uint8Array(bytes);
          data.set(png.slice(0, bytes));
          const input = document.querySelector<HTMLInputElement>('[data-avatar-input]')!;
          const files = new DataTransfer();
          files.items.add(new File([data], 'big.png', { type }));
          input.files = files.files;
          input.dispatchEvent(new Event('change', { bubbles: true }));
        },
        [mimeType, size, [...PNG]] as const,
      );
    if (refusal) {
      await choose();
      await page.waitForSelector(`[data-dialog-error] >> text=${refusal}`, WAIT);
      expect(uploads(seq)).toEqual([]);
      return;
    }
    // The context's guard against requests beyond loopback intercepts every request, and an
    // intercepted upload's body crawls through the browser's protocol: lift it for this upload.
    await page.context().unrouteAll();
    try {
      await choose();
      await page.waitForSelector('[data-profile-avatar^="mxc://"]', WAIT);
    } finally {
      await page.context().route(
        (url) => url.hostname !== '127.0.0.1',
        (route) => route.abort('blockedbyclient'),
      );
    }
    expect(uploads(seq).map((r) => [r.status, (r.body as { bytes: number }).bytes])).toEqual([[200, 10 * 1024 * 1024]]);
  });
});
