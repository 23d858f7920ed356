// The sync and room model against the project's test homeserver, in Chromium:
// a harness page runs the real wiring with a real matrix-js-sdk client.

import { describe, expect, test } from 'vitest';
import { EventType } from 'matrix-js-sdk';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { Peer } from '../../testing/peer/peer';
import type { SyncHarness, HarnessSession } from '../../testing/browser/harnesses/sync/harness';
import type { RoomSummary } from '../../ui/sync/types';

const hs = useHomeserver();
const chromium = useChromium('sync', { homeserver: hs });

const WAIT = { timeout: 15_000, polling: 50 };
let userCounter = 0;

/** A fresh user with two companions, so tests do not see each other's rooms. */
function people() {
  userCounter += 1;
  const n = userCounter;
  const me = hs().seed.user({ username: `me${n}` });
  const alice = hs().seed.user({ username: `alice${n}` });
  const bob = hs().seed.user({ username: `bob${n}` });
  return { me, alice: alice.userId, bob: bob.userId };
}

async function openHarness(me: { userId: string; accessToken: string; deviceId: string }): Promise<Page> {
  const context = await chromium.newContext();
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page]', e.message));
  await page.goto(chromium.url() + '/');
  await page.waitForFunction(() => document.documentElement.dataset.harness === 'ready', undefined, WAIT);
  const session: HarnessSession = { baseUrl: hs().url, userId: me.userId, accessToken: me.accessToken, deviceId: me.deviceId };
  await page.evaluate((s) => (window as unknown as { __syncHarness: SyncHarness }).__syncHarness.start(s), session);
  await page.waitForFunction(() => (window as unknown as { __syncHarness: SyncHarness }).__syncHarness.syncState() === 'PREPARED', undefined, WAIT);
  return page;
}

/** Runs a function of the harness in the page. */
function h<T>(page: Page, f: (h: SyncHarness, arg: unknown) => T, arg?: unknown): Promise<Awaited<T>> {
  return page.evaluate(
    ([src, a]) => {
      const fn = new Function('h', 'arg', `return (${src})(h, arg);`);
      return fn((window as unknown as { __syncHarness: SyncHarness }).__syncHarness, a);
    },
    [f.toString(), arg] as const,
  ) as Promise<Awaited<T>>;
}

async function waitFor(page: Page, f: (h: SyncHarness, arg: unknown) => unknown, arg?: unknown): Promise<void> {
  await page.waitForFunction(
    ([src, a]) => {
      const fn = new Function('h', 'arg', `return (${src})(h, arg);`);
      return fn((window as unknown as { __syncHarness: SyncHarness }).__syncHarness, a);
    },
    [f.toString(), arg] as const,
    WAIT,
  );
}

/** The summaries kept up to date pass by pass equal a rebuild of every room. */
async function expectMatchesFullRebuild(page: Page): Promise<void> {
  const { ok, kept, rebuilt } = await h(page, (x) => x.matchesFullRebuild());
  if (!ok) expect(kept).toBe(rebuilt);
}

const rooms = (page: Page) => h(page, (x) => x.rooms()) as Promise<Record<string, RoomSummary>>;
const CALL_ROOM = 'org.matrix.msc3417.call';

describe('first sync', () => {
  test('rooms, DMs, invites, spaces with children and categories give the right summaries', async () => {
    const { me, alice, bob } = people();
    const seed = hs().seed;
    const general = seed.room({
      creator: alice,
      name: 'General',
      preset: 'public_chat',
      members: [me.userId, bob],
      initial_state: [{ type: 'm.room.topic', state_key: '', content: { topic: 'Welcome' } }],
    });
    const dm = seed.room({ creator: alice, is_direct: true, invite: [me.userId] });
    seed.join(dm, me.userId);
    const dmInvite = seed.room({ creator: bob, preset: 'private_chat', is_direct: true, invite: [me.userId] });
    const invite = seed.room({ creator: alice, name: 'Secret', preset: 'private_chat', members: [bob], invite: [me.userId] });
    const chat = seed.room({ creator: alice, name: 'chat', preset: 'public_chat', members: [me.userId, bob] });
    const voice = seed.room({
      creator: alice,
      name: 'Lounge',
      preset: 'public_chat',
      members: [me.userId, bob],
      creation_content: { type: CALL_ROOM },
    });
    const staff = seed.room({
      creator: alice,
      name: 'staff',
      preset: 'public_chat',
      members: [me.userId, bob],
      initial_state: [{ type: 'org.vexlorin.room.access', state_key: '', content: { minPowerLevelToView: 50 } }],
      power_level_content_override: { users: { [alice]: 100 }, users_default: 10 },
    });
    const space = seed.space({ creator: alice, name: 'Guild', preset: 'public_chat', members: [me.userId], children: [chat, voice, staff] });
    seed.state(space, alice, 'org.vexlorin.space.categories', {
      categories: [
        { id: 'cat_games', name: 'Games', channelIds: [chat] },
        { id: 'cat_bad', name: 7, channelIds: [voice] },
      ],
      sectionOrder: ['__voice', 'cat_games', '__text', 'cat_games'],
    });
    seed.messages(general, alice, 2);

    const page = await openHarness(me);
    const r = await rooms(page);
    expect(r[general]).toMatchObject({
      name: 'General',
      topic: 'Welcome',
      isDm: false,
      membership: 'join',
      unreadCount: 2,
      parentSpaceId: null,
      channelType: 'text',
    });
    expect(r[general].lastMessageTs).toBeGreaterThan(0);
    expect(r[dm]).toMatchObject({ isDm: true, membership: 'join' });
    expect(r[dmInvite]).toMatchObject({ membership: 'invite', inviteSender: bob, isDm: true });
    expect(r[invite]).toMatchObject({ membership: 'invite', inviteSender: alice, name: 'Secret' });
    expect(r[space]).toMatchObject({ name: 'Guild', isSpace: true, isDm: false });
    expect(r[chat]).toMatchObject({ parentSpaceId: space, channelType: 'text' });
    expect(r[voice]).toMatchObject({ parentSpaceId: space, channelType: 'voice' });
    expect(r[staff]).toMatchObject({ parentSpaceId: space, minPowerLevelToView: 50, myPowerLevel: 10 });
    expect(await h(page, (x, id) => x.sections(id as string), space)).toEqual({
      categories: [{ id: 'cat_games', name: 'Games', channelIds: [chat] }],
      order: ['__voice', 'cat_games', '__text'],
    });
    expect(await h(page, (x) => x.title())).toBe('(2) Vexlorin');
  });
});

describe('between passes', () => {
  test('a name, topic or avatar change patches that room only', async () => {
    const { me, alice } = people();
    const seed = hs().seed;
    const target = seed.room({ creator: alice, name: 'Before', preset: 'public_chat', members: [me.userId] });
    const other = seed.room({ creator: alice, name: 'Other', preset: 'public_chat', members: [me.userId] });
    const page = await openHarness(me);
    await h(page, (x) => x.mark());

    seed.state(target, alice, 'm.room.name', { name: 'After' });
    seed.state(target, alice, 'm.room.topic', { topic: 'New topic' });
    const avatar = seed.media({ data: Buffer.from('png'), contentType: 'image/png', uploader: alice });
    seed.state(target, alice, 'm.room.avatar', { url: avatar });
    await waitFor(page, (x, id) => x.rooms()[id as string]?.mxcAvatarUrl !== null && x.rooms()[id as string]?.name === 'After', target);

    const r = await rooms(page);
    expect(r[target]).toMatchObject({ name: 'After', topic: 'New topic', mxcAvatarUrl: avatar });
    expect(r[target].avatarUrl).toMatch(/\/_matrix\/client\/v1\/media\/thumbnail\/localhost\/[^?]+\?width=96&height=96&method=crop/);
    expect(r[other].name).toBe('Other');
    expect(await h(page, (x) => x.changedSinceMark())).toEqual([target]);
    await expectMatchesFullRebuild(page);
  });

  test('the page title follows unread counts of joined, unmuted rooms', async () => {
    const { me, alice } = people();
    const seed = hs().seed;
    const loud = seed.room({ creator: alice, name: 'Loud', preset: 'public_chat', members: [me.userId] });
    const quiet = seed.room({ creator: alice, name: 'Quiet', preset: 'public_chat', members: [me.userId] });
    const page = await openHarness(me);
    expect(await h(page, (x) => x.title())).toBe('Vexlorin');

    seed.messages(loud, alice, 3);
    await waitFor(page, (x) => x.title() === '(3) Vexlorin');

    await h(page, (x, id) => x.toggleMuted(id as string), loud);
    seed.message(quiet, alice, 'hello');
    await waitFor(page, (x) => x.title() === '(1) Vexlorin');
    // Pass after pass, one room at a time, then the unmuted room counted again.
    seed.message(quiet, alice, 'again');
    await waitFor(page, (x) => x.title() === '(2) Vexlorin');
    seed.message(loud, alice, 'muted still');
    seed.message(quiet, alice, 'and again');
    await waitFor(page, (x) => x.title() === '(3) Vexlorin');
    await h(page, (x, id) => x.toggleMuted(id as string), loud);
    seed.message(quiet, alice, 'last');
    await waitFor(page, (x) => x.title() === '(8) Vexlorin');
    await expectMatchesFullRebuild(page);
  });
});

describe('pass by pass', () => {
  test('after a mix of changes the kept summaries equal a rebuild of every room', async () => {
    const { me, alice, bob } = people();
    const seed = hs().seed;
    const pair = seed.room({ creator: alice, preset: 'public_chat', members: [me.userId] });
    const chan = seed.room({ creator: alice, name: 'chan', preset: 'public_chat', members: [me.userId] });
    const gone = seed.room({ creator: alice, name: 'gone', preset: 'public_chat', members: [me.userId] });
    const space = seed.space({ creator: alice, name: 'Guild', preset: 'public_chat', members: [me.userId], children: [chan, gone] });
    const page = await openHarness(me);
    expect((await rooms(page))[pair].isDm).toBe(true);

    seed.join(pair, bob); // three members: no longer a DM by count
    seed.state(chan, alice, 'm.room.power_levels', { users: { [alice]: 100, [me.userId]: 50 }, users_default: 0, events: {}, state_default: 50 });
    seed.state(chan, alice, 'org.vexlorin.room.access', { minPowerLevelToView: 25 });
    seed.state(space, alice, 'm.space.child', {}, gone); // removed from the space
    seed.state(space, alice, 'org.vexlorin.space.categories', { categories: [{ id: 'cat_x', name: 'X', channelIds: [chan] }], sectionOrder: [] });
    const invite = seed.room({ creator: bob, name: 'late invite', preset: 'private_chat', invite: [me.userId] });
    seed.messages(chan, alice, 2);
    await h(page, (x, id) => x.leave(id as string), gone);
    await waitFor(page, (x, id) => x.rooms()[id as string]?.membership === 'invite', invite);
    await waitFor(page, (x, id) => x.rooms()[id as string]?.unreadCount === 2 && x.rooms()[id as string]?.myPowerLevel === 50, chan);
    await waitFor(page, (x, id) => x.rooms()[id as string]?.isDm === false, pair);

    const r = await rooms(page);
    expect(r[chan]).toMatchObject({ minPowerLevelToView: 25, myPowerLevel: 50, parentSpaceId: space });
    expect(r[gone]?.parentSpaceId ?? null).toBeNull();
    await expectMatchesFullRebuild(page);
  });
});

describe('space children', () => {
  const joinsOf = (roomId: string) =>
    hs()
      .requestsTo('POST', '/_matrix/client/v3/join/*')
      .filter((q) => q.path.endsWith(roomId));

  test('a new child of a joined space is joined once, through its via servers', async () => {
    const { me, alice } = people();
    const seed = hs().seed;
    const space = seed.space({ creator: alice, name: 'Guild', preset: 'public_chat', members: [me.userId], children: [] });
    const page = await openHarness(me);

    const child = seed.room({ creator: alice, name: 'new-channel', preset: 'public_chat' });
    seed.addChild(space, child, alice);
    await waitFor(page, (x, id) => x.clientRooms('join').includes(id as string), child);
    await waitFor(page, (x, id) => x.rooms()[id as string]?.parentSpaceId !== null, child);

    // Further passes do not try again.
    seed.message(space, alice, 'ping');
    seed.message(child, alice, 'ping');
    await waitFor(page, (x, id) => (x.rooms()[id as string]?.unreadCount ?? 0) > 0, child);
    const joins = joinsOf(child);
    expect(joins).toHaveLength(1);
    expect(joins[0].url).toContain('server_name=localhost');
    expect((await rooms(page))[child]).toMatchObject({ parentSpaceId: space, membership: 'join' });
    await expectMatchesFullRebuild(page);
  });

  test('children the user left, before or during this page, are not joined again', async () => {
    const { me, alice } = people();
    const seed = hs().seed;
    const leftBefore = seed.room({ creator: alice, name: 'left-before', preset: 'public_chat', members: [me.userId] });
    const leftDuring = seed.room({ creator: alice, name: 'left-during', preset: 'public_chat', members: [me.userId] });
    const space = seed.space({ creator: alice, name: 'Guild', preset: 'public_chat', members: [me.userId], children: [leftBefore, leftDuring] });
    seed.leave(leftBefore, me.userId);
    const page = await openHarness(me);

    // The page asks the homeserver about the child it does not hold, and stops there.
    await hs().waitForRequest({ method: 'GET', path: `/_matrix/client/v3/rooms/${leftBefore}/state/m.room.member/${me.userId}` });

    await h(page, (x, id) => x.leave(id as string), leftDuring);
    await waitFor(page, (x, id) => x.clientRooms('leave').includes(id as string), leftDuring);
    seed.message(space, alice, 'next pass');
    await waitFor(page, (x, id) => (x.rooms()[id as string]?.unreadCount ?? 0) > 0, space);

    expect(joinsOf(leftBefore)).toHaveLength(0);
    expect(joinsOf(leftDuring)).toHaveLength(0);
    expect(await h(page, (x) => x.clientRooms('join'))).not.toContain(leftBefore);
    await expectMatchesFullRebuild(page);
  });
});

describe('categories', () => {
  test('a save the homeserver refuses with 403 is rolled back', async () => {
    const { me, alice } = people();
    const seed = hs().seed;
    const chat = seed.room({ creator: alice, name: 'chat', preset: 'public_chat', members: [me.userId] });
    const space = seed.space({ creator: alice, name: 'Guild', preset: 'public_chat', members: [me.userId], children: [chat] });
    const original = { categories: [{ id: 'cat_a', name: 'A', channelIds: [chat] }], sectionOrder: ['__text', 'cat_a', '__voice'] };
    seed.state(space, alice, 'org.vexlorin.space.categories', original);
    const page = await openHarness(me);
    expect(await h(page, (x, id) => x.sections(id as string), space)).toEqual({ categories: original.categories, order: original.sectionOrder });

    const before = hs().requests.at(-1)?.seq ?? 0;
    const refusal = hs().fault({ method: 'PUT', path: /\/state\/org\.vexlorin\.space\.categories/, status: 403, times: 1 });
    await h(page, (x, id) => x.saveCategories(id as string, [{ id: 'cat_b', name: 'B', channelIds: [] }], ['cat_b']), space);
    hs().removeFault(refusal);
    const put = await hs().waitForRequest({ method: 'PUT', path: /\/state\/org\.vexlorin\.space\.categories/, after: before });
    expect(put.status).toBe(403);
    expect(await h(page, (x, id) => x.sections(id as string), space)).toEqual({ categories: original.categories, order: original.sectionOrder });
  });
});

describe('direct messages', () => {
  /** Another person, with a client of their own. */
  async function friend(): Promise<Peer> {
    const account = hs().seed.user({ username: `friend${userCounter}` });
    return chromium.track(await Peer.start({ baseUrl: hs().url, ...account, crypto: false, name: 'friend' }));
  }

  test('a space shared by two people shows its two-person channels as channels', async () => {
    const { me } = people();
    const peer = await friend();
    const general = await peer.createRoom({ name: 'general', public: true });
    const games = await peer.createRoom({ name: 'games', public: true });
    const space = await peer.createSpace({ name: 'Two friends', children: [general, games], public: true });
    await peer.invite(space, me.userId);
    const page = await openHarness(me);

    await h(page, (x, id) => x.join(id as string), space);
    // The wiring joins the space's channels by itself.
    await waitFor(page, (x, ids) => (ids as string[]).every((id) => x.rooms()[id]?.membership === 'join' && x.rooms()[id]?.parentSpaceId !== null), [
      general,
      games,
    ]);
    const r = await rooms(page);
    for (const id of [general, games]) expect(r[id]).toMatchObject({ isDm: false, parentSpaceId: space, membership: 'join' });
    expect(r[space]).toMatchObject({ isSpace: true, isDm: false });
    await expectMatchesFullRebuild(page);
  });

  test("a room of three becomes a DM as soon as the user's m.direct lists it", async () => {
    const { me, alice, bob } = people();
    const trio = hs().seed.room({ creator: me.userId, name: 'trio', preset: 'private_chat', members: [alice, bob] });
    const page = await openHarness(me);
    expect((await rooms(page))[trio].isDm).toBe(false);

    await h(page, (x, arg) => x.setDirect(arg as Record<string, string[]>), { [alice]: [trio] });
    await waitFor(page, (x, id) => x.rooms()[id as string]?.isDm === true, trio);
    await expectMatchesFullRebuild(page);
  });

  test('a two-person room a peer made as a DM shows as one, invited and joined; a group invite does not', async () => {
    const { me } = people();
    const peer = await friend();
    const dm = await peer.createRoom({ invite: [me.userId], isDirect: true });
    await peer.client.setAccountData(EventType.Direct, { [me.userId]: [dm] });
    const group = await peer.createRoom({ name: 'Book club', invite: [me.userId] });
    const page = await openHarness(me);

    const r = await rooms(page);
    expect(r[dm]).toMatchObject({ membership: 'invite', isDm: true, inviteSender: peer.userId });
    expect(r[group]).toMatchObject({ membership: 'invite', isDm: false, inviteSender: peer.userId });

    await h(page, (x, id) => x.join(id as string), dm);
    await waitFor(page, (x, id) => x.rooms()[id as string]?.membership === 'join', dm);
    expect((await rooms(page))[dm].isDm).toBe(true);
    // Only the peer's side lists the room.
    expect(hs().store.users.get(me.userId)!.accountData.has('m.direct')).toBe(false);
    await expectMatchesFullRebuild(page);
  });
});
