// Calls in Chromium against the test homeserver and the project's LiveKit
// token service: the real page signed in for real, Chromium's fake media
// devices, and an in-page conference (or the real conferencing client against
// a refusing conference server).

import { afterEach, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, signIn, SIGNED_IN_TIMEOUT, type TestUser } from '../../testing/browser/login';
import { seedStorage, waitForBoot } from '../../testing/browser/page';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { useRtc } from '../../testing/rtc/vitest';
import { Peer } from '../../testing/peer/peer';
import type { CallsHarness } from '../../testing/browser/harnesses/calls/harness';
import { en } from '../../ui/shell/i18n/en';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const rtc = useRtc(() => hs().url);
const chromium = useChromium('calls', {
  homeserver: hs,
  launch: () => ({
    trustSpki: rtc().focus.spkiSha256,
    args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'],
  }),
});
let context: BrowserContext | undefined;

afterEach(() => {
  rtc().focus.fault(null);
  rtc().focus.requests.length = 0;
});

const WAIT = { timeout: 15_000, polling: 50 };
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const MEMBER = 'org.matrix.msc3401.call.member';

type PeerLogin = { userId: string; accessToken: string; deviceId: string };

const { run: h } = inPage<CallsHarness>('__callsHarness');

/**
 * A voice room of a peer who is in its call and names the token service; the
 * user is a member. Members may send call memberships (as call rooms allow),
 * unless `membershipPowerLevel` says otherwise.
 */
function voiceRoom(me: TestUser, membershipPowerLevel = 0, others: TestUser[] = []): { roomId: string; peer: string; peerUser: PeerLogin } {
  const peer = hs().seed.user({ username: `peer${Date.now() % 100000}${Math.floor(Math.random() * 1000)}`, displayname: 'Pat' });
  const roomId = hs().seed.room({
    creator: peer.userId,
    name: 'Lounge',
    members: [me.userId, ...others.map((u) => u.userId)],
    creation_content: { type: 'org.matrix.msc3417.call' },
    power_level_content_override: { events: { [MEMBER]: membershipPowerLevel } },
  });
  hs().seed.event({
    roomId,
    sender: peer.userId,
    type: MEMBER,
    stateKey: `_${peer.userId}_PEERDEV_m.call`,
    content: {
      application: 'm.call',
      call_id: '',
      scope: 'm.room',
      device_id: 'PEERDEV',
      expires: 7_200_000,
      created_ts: Date.now(),
      focus_active: { type: 'livekit', focus_selection: 'oldest_membership' },
      foci_preferred: [{ type: 'livekit', livekit_service_url: rtc().focus.url, livekit_alias: roomId }],
    },
  });
  return { roomId, peer: peer.userId, peerUser: peer };
}

async function openVoiceRoom(membershipPowerLevel = 0): Promise<{ page: Page; me: TestUser; roomId: string; peer: string; peerUser: PeerLogin }> {
  const me = newUser(hs());
  const { roomId, peer, peerUser } = voiceRoom(me, membershipPowerLevel);
  context = await chromium.newContext();
  const page = await openAs(context, me, roomId, peer);
  return { page, me, roomId, peer, peerUser };
}

/** A page in the context, signed in as the user, showing the voice room once it lists the peer. */
async function openAs(ctx: BrowserContext, me: TestUser, roomId: string, peer: string, before?: (page: Page) => Promise<void>): Promise<Page> {
  await seedStorage(ctx, { 'vexlorin-settings': SETTINGS });
  const page = await ctx.newPage();
  chromium.watch(page);
  await before?.(page);
  await page.goto(chromium.url() + '/login');
  await waitForBoot(page);
  await signIn(page, hs().url, me);
  await page.waitForSelector('[data-layout="desktop"]', SIGNED_IN_TIMEOUT);
  await page.waitForFunction(
    ([id]) => (window as unknown as { __callsHarness: CallsHarness }).__callsHarness.channelType(id) === 'voice',
    [roomId],
    WAIT,
  );
  await h(page, (x, id) => x.selectRoom(id as string), roomId);
  await page.waitForSelector(`[data-voice-view="${roomId}"] [data-occupant="${peer}"]`, WAIT);
  return page;
}

const memberPuts = (roomId: string) =>
  hs().requestsTo('PUT', new RegExp(`/rooms/${roomId.replace(/[!.]/g, '\\$&')}/state/${MEMBER.replace(/\./g, '\\.')}/`));

test('join, hear and see a participant, deafen, leave: token, conference, membership and microphone', async () => {
  const { page, me, roomId, peer } = await openVoiceRoom();
  expect(await page.textContent('[data-occupancy-count]')).toBe('1 person');
  await page.click('text=Join Voice Channel');
  await page.waitForSelector('[data-call-body="connected"] [data-tile]', WAIT);
  expect(await page.textContent('[data-call-body="connected"]')).toContain('(You)');

  // The token service got the exact body with an OpenID token the homeserver confirmed.
  const [req] = rtc().focus.requests;
  const body = JSON.parse(req.body) as { room: string; openid_token: Record<string, unknown>; device_id: string };
  expect(Object.keys(body)).toEqual(['room', 'openid_token', 'device_id']);
  expect(body.room).toBe(roomId);
  expect(body.openid_token).toMatchObject({ token_type: 'Bearer', matrix_server_name: hs().serverName, expires_in: 3600 });
  expect(req.status).toBe(200);
  const identity = `${me.userId}:${body.device_id}`;
  expect(rtc().focus.verify(req.jwt!)?.identity).toBe(identity);
  expect(await h(page, (x) => x.conference())).toMatchObject({
    identity,
    connected: true,
    connectedWith: { url: rtc().conference.url, token: req.jwt },
  });

  // The homeserver holds our join content, naming the same service.
  const join = memberPuts(roomId).at(-1)!;
  expect(join.path.endsWith(`/_${me.userId}_${body.device_id}_m.call`)).toBe(true);
  expect(join.body).toMatchObject({
    application: 'm.call',
    device_id: body.device_id,
    foci_preferred: [{ type: 'livekit', livekit_service_url: rtc().focus.url, livekit_alias: roomId }],
  });
  expect(await h(page, (x) => x.liveCaptureTracks())).toEqual(['audio']);

  // A participant's camera plays and its microphone is heard until Deafen.
  await h(page, (x, id) => x.addRemote(id as string), `${peer}:PEERDEV`);
  await page.waitForFunction(
    ([p]) => {
      const v = document.querySelector<HTMLVideoElement>(`[data-tile="${p}"] video`);
      return !!v && v.videoWidth > 0;
    },
    [peer],
    WAIT,
  );
  const audio = page.locator('audio[data-remote-audio]');
  await page.waitForFunction(
    () => {
      const a = document.querySelector<HTMLAudioElement>('audio[data-remote-audio]');
      return !!a && !a.paused && a.srcObject !== null;
    },
    undefined,
    WAIT,
  );
  expect(await audio.evaluate((a: HTMLAudioElement) => a.muted)).toBe(false);
  await page.click('[data-voice-bar] [title="Deafen"]');
  await page.waitForFunction(() => document.querySelector<HTMLAudioElement>('audio[data-remote-audio]')?.muted === true, undefined, WAIT);

  // Leaving clears the membership and leaves no capture track live.
  await page.click('[data-voice-bar] [title="Disconnect"]');
  await page.waitForSelector('[data-call-body="idle"]', WAIT);
  await expect.poll(() => memberPuts(roomId).at(-1)?.body, WAIT).toEqual({});
  expect(await h(page, (x) => x.liveCaptureTracks())).toEqual([]);
  expect(await h(page, (x) => x.conference()?.connected)).toBe(false);

  // A saved microphone (an id from enumerateDevices) is used after joining.
  const ids = await h(page, (x) => x.audioInputIds());
  const saved = ids.filter((id) => id && id !== 'default').at(-1)!;
  expect(saved).toBeTruthy();
  await h(page, (x, id) => x.setAudioInput(id as string), saved);
  await page.click('text=Join Voice Channel');
  await page.waitForSelector('[data-call-body="connected"] [data-tile]', WAIT);
  expect((await h(page, (x) => x.conference()))?.switched).toEqual([['audioinput', saved]]);
  expect((await h(page, (x) => x.getUserMediaCalls())).at(-1)).toContain(saved);
  // The switch reopens the microphone on the saved device: its track goes live once capture starts.
  await expect.poll(() => h(page, (x) => x.liveCaptureTracks()), WAIT).toEqual(['audio']);
  await page.click('[data-voice-bar] [title="Disconnect"]');
  await page.waitForSelector('[data-call-body="idle"]', WAIT);
  expect(await h(page, (x) => x.liveCaptureTracks())).toEqual([]);
});

test("the voice view's chat talks with the peer; a screen share's mute and volume act on its audio; a refused output device is logged", async () => {
  const { page, roomId, peer, peerUser } = await openVoiceRoom();
  const warnings: string[] = [];
  page.on('console', (m) => {
    if (m.type() === 'warning') warnings.push(m.text());
  });
  const pat = await Peer.start({
    baseUrl: hs().url,
    userId: peerUser.userId,
    accessToken: peerUser.accessToken,
    deviceId: peerUser.deviceId,
    crypto: false,
  });
  try {
    await page.click('[title="Toggle Chat"]');
    const input = `[data-voice-chat] [data-composer="${roomId}"] [data-composer-input]`;
    await page.fill(input, 'hello from the voice channel');
    await page.press(input, 'Enter');
    await pat.waitForMessage(roomId, 'hello from the voice channel');
    await pat.sendText(roomId, 'heard you');
    await page.waitForSelector('[data-voice-chat] >> text=heard you', WAIT);
  } finally {
    await pat.stop();
  }

  await page.click('text=Join Voice Channel');
  await page.waitForSelector('[data-call-body="connected"] [data-tile]', WAIT);
  await h(page, (x, id) => x.addRemote(id as string), `${peer}:PEERDEV`);
  await h(page, (x, id) => x.addScreenShare(id as string), `${peer}:PEERDEV`);
  await page.waitForFunction(
    () => {
      const v = document.querySelector<HTMLVideoElement>('[data-screenshare] video');
      const a = document.querySelector<HTMLAudioElement>('audio[data-remote-audio*=":screen_share_audio:"]');
      return !!v && v.videoWidth > 0 && !!a && !a.paused && !a.muted && a.volume === 1;
    },
    undefined,
    WAIT,
  );
  const screenAudio = page.locator('audio[data-remote-audio*=":screen_share_audio:"]');
  const micAudio = page.locator('audio[data-remote-audio*=":microphone:"]');
  await page.click('[data-screenshare] >> text=Mute Audio');
  await page.waitForSelector('[data-screenshare] >> text=Unmute Audio', WAIT);
  expect(await screenAudio.evaluate((a: HTMLAudioElement) => a.muted)).toBe(true);
  expect(await micAudio.evaluate((a: HTMLAudioElement) => a.muted)).toBe(false);

  await page.$eval('[aria-label="Shared audio volume"]', (el: HTMLInputElement) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(el, '40');
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.waitForFunction(
    () => document.querySelector<HTMLAudioElement>('audio[data-remote-audio*=":screen_share_audio:"]')?.volume === 0.4,
    undefined,
    WAIT,
  );
  expect(await page.textContent('[data-screenshare]')).toContain('40%');
  expect(await micAudio.evaluate((a: HTMLAudioElement) => [a.volume, a.paused])).toEqual([1, false]);

  // Deafen mutes both; undeafen gives the share back its own setting.
  await page.click('[data-voice-bar] [title="Deafen"]');
  await page.waitForFunction(
    () => document.querySelector<HTMLAudioElement>('audio[data-remote-audio*=":microphone:"]')?.muted === true,
    undefined,
    WAIT,
  );
  await page.click('[data-screenshare] >> text=Unmute Audio');
  expect(await screenAudio.evaluate((a: HTMLAudioElement) => a.muted)).toBe(true);
  await page.click('[data-voice-bar] [title="Undeafen"]');
  await page.waitForFunction(
    () => document.querySelector<HTMLAudioElement>('audio[data-remote-audio*=":screen_share_audio:"]')?.muted === false,
    undefined,
    WAIT,
  );

  expect(warnings.filter((w) => w.startsWith('Failed to set audio output device:'))).toEqual([]);
  await h(page, (x) => x.setAudioOutput('no-such-output-device'));
  await expect.poll(() => warnings.filter((w) => w.startsWith('Failed to set audio output device:')).length, WAIT).toBe(2);
  expect(await micAudio.evaluate((a: HTMLAudioElement) => a.paused)).toBe(false);
});

test('two users in one call see each other, their mute marks and speaking rings', async () => {
  const [ann, bob] = [newUser(hs()), newUser(hs())];
  const { roomId, peer } = voiceRoom(ann, 0, [bob]);
  context = await chromium.newContext();
  const second = await chromium.newContext();
  try {
    // The test is the conference server: what one page's conference sends reaches the other's.
    const pages: Page[] = [];
    const queues = new Map<Page, Promise<unknown>>();
    const relay = async (page: Page) => {
      await page.exposeFunction('__relaySend', (m: unknown) => {
        for (const to of pages.filter((p) => p !== page)) {
          const next = (queues.get(to) ?? Promise.resolve())
            .then(() => to.evaluate((x) => (window as unknown as { __relayReceive(m: unknown): void }).__relayReceive(x), m))
            .catch(() => {});
          queues.set(to, next);
        }
      });
    };
    const [a, b] = await Promise.all([openAs(context, ann, roomId, peer, relay), openAs(second, bob, roomId, peer, relay)]);
    pages.push(a, b);
    for (const page of pages) {
      await h(page, (x) => x.useSharedConference());
      await page.click('text=Join Voice Channel');
      await page.waitForSelector('[data-call-body="connected"] [data-tile]', WAIT);
    }
    await a.waitForSelector(`[data-tile="${bob.userId}"]`, WAIT);
    await b.waitForSelector(`[data-tile="${ann.userId}"]`, WAIT);
    const muted = (page: Page, user: string) => page.locator(`[data-tile="${user}"] svg.text-red`).count();
    expect([await muted(a, bob.userId), await muted(b, ann.userId)]).toEqual([0, 0]);

    await a.click('[data-voice-bar] [title="Mute"]');
    await b.waitForSelector(`[data-tile="${ann.userId}"] svg.text-red`, WAIT);
    expect(await muted(a, ann.userId)).toBe(1);
    await a.click('[data-voice-bar] [title="Unmute"]');
    await b.waitForSelector(`[data-tile="${ann.userId}"] svg.text-red`, { ...WAIT, state: 'detached' });

    await h(b, (x) => x.speak(true));
    await a.waitForSelector(`[data-tile="${bob.userId}"][data-speaking]`, WAIT);
    await b.waitForSelector(`[data-tile="${bob.userId}"][data-speaking]`, WAIT);
    expect(await a.locator(`[data-tile="${ann.userId}"][data-speaking]`).count()).toBe(0);
    await h(b, (x) => x.speak(false));
    await a.waitForSelector(`[data-tile="${bob.userId}"][data-speaking]`, { ...WAIT, state: 'detached' });

    await b.click('[data-voice-bar] [title="Disconnect"]');
    await a.waitForSelector(`[data-tile="${bob.userId}"]`, { ...WAIT, state: 'detached' });
  } finally {
    await second.close();
  }
});

test('failure texts: a refusing token service, one that fails with a body; sign-out mid-call', async () => {
  const { page, roomId } = await openVoiceRoom();
  rtc().focus.fault({ status: 403, body: { errcode: 'M_FORBIDDEN', error: 'no' }, times: 1 });
  await page.click('text=Join Voice Channel');
  await page.waitForSelector('[data-call-body="failed"]', WAIT);
  expect(await page.textContent('[data-call-error]')).toBe(en.errors.noCallPermission);
  expect(await h(page, (x) => x.liveCaptureTracks())).toEqual([]);

  rtc().focus.fault({ status: 500, body: 'service down', times: 1 });
  await page.click('text=Try Again');
  await page.waitForFunction(() => document.querySelector('[data-call-error]')?.textContent?.includes('500'), undefined, WAIT);
  expect(await page.textContent('[data-call-error]')).toBe('LiveKit JWT request failed (500): service down');

  await page.click('text=Try Again');
  await page.waitForSelector('[data-call-body="connected"]', WAIT);
  const puts = memberPuts(roomId).length;
  await h(page, (x) => x.signOut());
  await page.waitForSelector('[data-layout="desktop"]', { ...WAIT, state: 'detached' });
  expect(await h(page, (x) => x.liveCaptureTracks())).toEqual([]);
  expect(await h(page, (x) => x.conference()?.connected)).toBe(false);
  expect(memberPuts(roomId)).toHaveLength(puts);
});

test('a refused membership after connecting leaves the conference and says why', async () => {
  const { page } = await openVoiceRoom(50);
  await page.click('text=Join Voice Channel');
  await page.waitForSelector('[data-call-body="failed"]', WAIT);
  expect(await page.textContent('[data-call-error]')).toBe(en.errors.noCallPermission);
  expect(await h(page, (x) => x.conference())).toMatchObject({ connected: false });
  expect(await h(page, (x) => x.liveCaptureTracks())).toEqual([]);
});

test('the real conferencing client reaches the conference server with the token and shows its failure', async () => {
  const { page } = await openVoiceRoom();
  await h(page, (x) => x.useRealConference());
  await page.click('text=Join Voice Channel');
  await page.waitForSelector('[data-call-body="failed"]', { timeout: 40_000 });
  const [req] = rtc().focus.requests;
  expect(rtc().conference.upgrades[0]?.query.access_token).toBe(req.jwt);
  const text = await page.textContent('[data-call-error]');
  expect(text).toContain(`${en.errors.livekitConnectionFailed} LiveKit connection failed. SFU: ${rtc().focus.url} Server: ${rtc().conference.url} `);
  expect(await h(page, (x) => x.liveCaptureTracks())).toEqual([]);
});

test('remote audio keeps playing while a text channel is open and is attached once across speaker changes', async () => {
  const me = newUser(hs());
  const { roomId, peer } = voiceRoom(me);
  const textRoom = hs().seed.room({ creator: me.userId, name: 'chatter' });
  context = await chromium.newContext();
  const page = await openAs(context, me, roomId, peer);
  await page.click('text=Join Voice Channel');
  await page.waitForSelector('[data-call-body="connected"] [data-tile]', WAIT);
  const identity = `${peer}:PEERDEV`;
  await h(page, (x, id) => x.addRemote(id as string), identity);
  const playing = () => {
    const all = [...document.querySelectorAll<HTMLAudioElement>('audio[data-remote-audio]')];
    return all.length === 1 && !all[0].paused && all[0].srcObject !== null && !all[0].muted;
  };
  await page.waitForFunction(playing, undefined, WAIT);

  // A text channel in front: the call view is gone, the bar still stands and the participant is still heard.
  await page.waitForFunction(
    ([id]) => (window as unknown as { __callsHarness: CallsHarness }).__callsHarness.channelType(id) === 'text',
    [textRoom],
    WAIT,
  );
  await h(page, (x, id) => x.selectRoom(id as string), textRoom);
  await page.waitForSelector(`[data-voice-view="${roomId}"]`, { ...WAIT, state: 'detached' });
  await page.waitForSelector('[data-voice-bar]', WAIT);
  expect(await page.evaluate(playing)).toBe(true);

  // Speaker changes touch no audio element; back in the voice view the same element plays on.
  for (const speakers of [[identity], [], [identity], [], [identity]]) {
    await h(page, (x, ids) => x.remoteSpeaking(ids as string[]), speakers);
  }
  await h(page, (x, id) => x.selectRoom(id as string), roomId);
  await page.waitForSelector(`[data-tile="${peer}"][data-speaking]`, WAIT);
  await h(page, (x) => x.remoteSpeaking([]));
  await page.waitForSelector(`[data-tile="${peer}"][data-speaking]`, { ...WAIT, state: 'detached' });
  expect(await page.evaluate(playing)).toBe(true);
  expect((await h(page, (x) => x.remoteTrackLog())).filter((e) => e.endsWith(':microphone'))).toEqual(['attach:microphone']);

  // Leaving detaches it.
  await page.click('[data-voice-bar] [title="Disconnect"]');
  await page.waitForSelector('audio[data-remote-audio]', { ...WAIT, state: 'detached' });
  expect((await h(page, (x) => x.remoteTrackLog())).filter((e) => e.endsWith(':microphone')).at(-1)).toBe('detach:microphone');
});
