// Encryption and verification in Chromium against the test homeserver: the
// real page signed in for real, the user's other devices and other users
// played by real crypto peers.

import { describe, expect, test } from 'vitest';
import { chromium as chromiumBrowser, type BrowserContext, type Page } from 'playwright-core';
import { PNG } from 'pngjs';
import jsQR from 'jsqr';
import QRCode from 'qrcode';
import { encodeRecoveryKey, VerificationPhase, type VerificationRequest } from 'matrix-js-sdk/lib/crypto-api';
import { newContext } from '../../testing/browser/browser';
import { inPage, useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { waitForBoot } from '../../testing/browser/page';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { Peer, waitFor } from '../../testing/peer/peer';
import { makePdf } from '../../testing/fixtures/pdf-fixtures';
import type { EncryptionHarness } from '../../testing/browser/harnesses/encryption/harness';

// Long polls of the real length: the device check runs once the sync has been quiet for 3 s.
const hs = useHomeserver();
const chromium = useChromium('encryption', { homeserver: hs });
let context: BrowserContext | undefined;

const WAIT = { timeout: 20_000, polling: 50 };
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const BANNER = '[data-verification-banner]';
const screen = (name: string) => `[data-verification-screen="${name}"]`;

async function openAs(user: TestUser, settings: Record<string, unknown> = {}, prepare?: (c: BrowserContext) => Promise<void>): Promise<Page> {
  const page = await chromium.signIn(user, {
    records: { 'vexlorin-settings': { ...SETTINGS, state: { ...SETTINGS.state, ...settings } } },
    prepare: async (c) => {
      if (process.env.ENC_DEBUG) c.on('console', (m) => console.log('[page]', m.type(), m.text().slice(0, 300)));
      await prepare?.(c);
    },
  });
  context = page.context();
  return page;
}

const { run: h } = inPage<EncryptionHarness>('__enc');

const PROMPT = '[data-cross-signing-prompt]';

/** Types a password into the cross-signing prompt once it shows, and confirms it. */
async function answerPasswordPrompt(page: Page, password: string): Promise<void> {
  await page.waitForSelector(PROMPT, WAIT);
  await page.fill(`${PROMPT} input[type="password"]`, password);
  await page.locator(PROMPT).getByRole('button', { name: 'Confirm', exact: true }).click();
}

const SIGNING_UPLOAD = '/_matrix/client/v3/keys/device_signing/upload';

/** The uploads of cross-signing keys that come after this call. */
function signingUploadsFromNow() {
  const start = hs().requests.at(-1)?.seq ?? 0;
  return () =>
    hs()
      .requestsTo('POST', SIGNING_UPLOAD)
      .filter((r) => r.seq > start);
}

/** Two pages of a fresh account, both at the password prompt, and the uploads of cross-signing keys from then on. */
async function twoDevicesAtPrompt() {
  const user = newUser(hs());
  const pages = [await openAs(user), await openAs(user)];
  for (const p of pages) await p.waitForSelector(PROMPT, WAIT);
  return { user, pages, uploads: signingUploadsFromNow() };
}

/** A fresh account's page: the password prompt answered, cross-signing set up and this device verified. */
async function withCrossSigning(page: Page, user: TestUser): Promise<void> {
  await answerPasswordPrompt(page, user.password);
  await waitVerified(page, true);
}

async function waitVerified(page: Page, want: boolean): Promise<void> {
  await page.waitForFunction((w) => (window as unknown as { __enc: EncryptionHarness }).__enc.deviceVerified() === w, want, WAIT);
}

/** Another device of the user, as a real client. */
async function otherDevice(user: TestUser, name = 'other-device'): Promise<Peer> {
  return chromium.track(await Peer.login({ baseUrl: hs().url, user: user.name, password: user.password, name }));
}

/** The user's master cross-signing key as the server hands it out, or undefined. */
async function masterKey(userId: string, token: string): Promise<string | undefined> {
  const res = await fetch(`${hs().url}/_matrix/client/v3/keys/query`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ device_keys: { [userId]: [] } }),
  });
  const body = (await res.json()) as { master_keys?: Record<string, { keys: Record<string, string> }> };
  const keys = body.master_keys?.[userId]?.keys;
  return keys ? Object.values(keys)[0] : undefined;
}

/** Waits until the peer has the device's keys (a request goes only to devices it knows). */
async function knows(peer: Peer, userId: string, deviceId: string): Promise<void> {
  await waitFor(
    `${peer.name} knows ${deviceId}`,
    async () => (await peer.client.getCrypto()!.getUserDeviceInfo([userId], true)).get(userId)?.has(deviceId) || undefined,
  );
}

/** Another device of a page's user, once it knows the page's device. */
async function otherDeviceOf(page: Page, user: TestUser): Promise<Peer> {
  const other = await otherDevice(user);
  await knows(other, user.userId, (await h(page, (x) => x.deviceId()))!);
  // The page's crypto ignores a request from a device it has not heard of yet.
  const otherId = other.client.getDeviceId()!;
  await waitFor('the page knows the other device', () =>
    page
      .evaluate(([u, d]) => (window as unknown as { __enc: { knowsDevice(u: string, d: string): Promise<boolean> } }).__enc.knowsDevice(u, d), [
        user.userId,
        otherId,
      ] as const)
      .then((k) => k || undefined),
  );
  return other;
}

// The banner's "Use another device", answered by `other` and compared by
// emoji to the end screen.
async function verifyFromBanner(page: Page, other: Peer): Promise<void> {
  await click(page, 'Use another device');
  await compareEmojis(page, other, await other.acceptVerification());
}

// The page's request, which `other` accepted as `incoming`, compared by emoji
// to the end screen.
async function compareEmojis(page: Page, other: Peer, incoming: VerificationRequest): Promise<void> {
  await page.waitForSelector(screen('choose'), WAIT);
  await click(page, 'Compare emojis');
  const theirs = other.verifyBySas(incoming, { start: false });
  const ours = await emojiNames(page);
  await click(page, 'They match');
  expect(await theirs).toEqual(ours);
  await page.waitForSelector(screen('done'), WAIT);
}

async function emojiNames(page: Page): Promise<string[]> {
  await page.waitForSelector(`${screen('sas')} [data-sas-emoji]`, WAIT);
  return page.$$eval('[data-sas-emoji] [role="img"]', (els) => els.map((e) => e.getAttribute('aria-label') ?? ''));
}

function click(page: Page, text: string) {
  return page.getByRole('button', { name: text, exact: true }).click();
}

async function phaseOf(request: VerificationRequest, phase: VerificationPhase): Promise<void> {
  await waitFor(`phase ${phase}`, () => request.phase === phase || undefined);
}

describe('identity and emoji verification', () => {
  test('a fresh account on a server that wants the password: Cancel keeps the account unchanged and says so; a wrong password asks again; the right one sets up cross-signing and a new device is verified by emoji', async () => {
    const user = newUser(hs());
    const uploads = () => hs().requestsTo('POST', SIGNING_UPLOAD);
    const page = await openAs(user);
    await page.waitForSelector(PROMPT, WAIT);
    expect(await page.innerText(PROMPT)).toContain('Enter your account password so that your devices can verify each other.');
    expect(uploads().map((r) => r.status)).toEqual([401]);
    await page.locator(PROMPT).getByRole('button', { name: 'Cancel', exact: true }).click();
    await page.waitForSelector('[data-cross-signing-notice="cancelled"]', WAIT);
    expect(await page.innerText('[data-cross-signing-notice]')).toContain('Cross-signing was not set up; your account is unchanged.');
    expect(hs().store.users.get(user.userId)!.crossSigning.master).toBeUndefined();
    expect(uploads()).toHaveLength(1);
    // No other device can verify this one: the banner offers no verification that would never end.
    await page.waitForSelector(BANNER, WAIT);
    expect(await page.locator(BANNER).getByRole('button').count()).toBe(0);

    await page.locator('[data-cross-signing-notice]').getByRole('button', { name: 'Try again' }).click();
    await answerPasswordPrompt(page, 'not the password');
    await page.waitForSelector(`${PROMPT} [data-cross-signing-error]`, WAIT);
    expect(await page.innerText(`${PROMPT} [data-cross-signing-error]`)).toBe('Incorrect password.');
    expect(hs().store.users.get(user.userId)!.crossSigning.master).toBeUndefined();

    await answerPasswordPrompt(page, user.password);
    await waitVerified(page, true);
    await page.waitForSelector(PROMPT, { state: 'detached', ...WAIT });
    expect(await page.$(BANNER)).toBeNull();
    expect(await page.$('[data-cross-signing-notice]')).toBeNull();
    expect(uploads().map((r) => r.status)).toEqual([401, 401, 401, 200]);

    const other = await otherDeviceOf(page, user);
    expect(await masterKey(user.userId, other.client.getAccessToken()!)).toBeTruthy();
    const outgoing = await other.requestOwnVerification();
    await page.waitForSelector(screen('incoming'), WAIT);
    expect(await page.innerText('[data-other-device]')).toBe(other.deviceId);
    await click(page, 'Accept');
    const theirs = other.verifyBySas(outgoing, { start: true });
    const ours = await emojiNames(page);
    // Each emoji is drawn from the bundled images, with its name under it.
    const drawn = await page.$$eval('[data-sas-emoji] [role="img"]', (els) =>
      els.map((e) => ({
        image: e.querySelector('img')?.getAttribute('src')?.startsWith('/emoji/') ?? false,
        name: e.querySelector('[data-sas-emoji-name]')?.textContent === e.getAttribute('aria-label'),
      })),
    );
    expect(drawn).toEqual(Array.from({ length: 7 }, () => ({ image: true, name: true })));
    await click(page, 'They match');
    expect(await theirs).toEqual(ours);
    expect(ours).toHaveLength(7);
    await page.waitForSelector(screen('done'), WAIT);
    // This session was verified already: the other device is the one verified now.
    expect(await page.innerText('[data-verification-outcome]')).toBe(`Your device \u2068${other.deviceId}\u2069 is now verified.`);
    await click(page, 'Done');
    await waitFor('the new device cross-signed', () => other.isCrossSigned(other.userId, other.deviceId));
  });

  test('a new device on an account whose keys another device made: the banner, emoji comparison, then verified', async () => {
    const user = newUser(hs());
    const other = await otherDevice(user);
    await other.bootstrapCrossSigning();
    const master = await masterKey(user.userId, other.client.getAccessToken()!);
    const page = await openAs(user);
    await page.getByRole('button', { name: 'Use another device' }).waitFor(WAIT);
    expect(await page.innerText(BANNER)).toContain('This session is not verified. Verify it to secure your account and messages.');

    await verifyFromBanner(page, other);
    // The end says this session is verified once the banner would go.
    await page.locator(screen('done')).getByText('This session is now verified.').waitFor(WAIT);
    expect(await page.$(BANNER)).toBeNull();
    await click(page, 'Done');
    await page.waitForSelector(BANNER, { state: 'detached', ...WAIT });
    await waitVerified(page, true);
    const deviceId = await h(page, (x) => x.deviceId());
    await waitFor('the peer sees us cross-signed', () => other.isCrossSigned(user.userId, deviceId!));
    expect(await masterKey(user.userId, other.client.getAccessToken()!)).toBe(master);

    await h(page, (x) => x.openSessions());
    await page.getByText('This device is verified.').waitFor(WAIT);
  });

  test('"Use another device" pressed while the first key query of the user still runs: the button waits for the keys, then the other device is asked and verifies this one', async () => {
    const user = newUser(hs());
    const other = await otherDevice(user);
    await other.bootstrapCrossSigning();
    // The page's key queries wait until the test lets them go.
    let release!: () => void;
    const released = new Promise<void>((r) => (release = r));
    let held = 0;
    const page = await openAs(user, {}, async (c) => {
      await c.route('**/_matrix/client/v3/keys/query', async (route) => {
        held++;
        await released;
        await route.continue();
      });
    });
    const deviceId = (await h(page, (x) => x.deviceId()))!;
    await knows(other, user.userId, deviceId);
    const button = page.locator(BANNER).getByRole('button', { name: 'Use another device' });
    await button.waitFor(WAIT);
    const heldBefore = held;
    await button.click();
    await page.waitForSelector(`${BANNER} button:disabled`, WAIT);
    // Either the request has failed already (the button is free again), or it waits for the user's keys.
    await waitFor('the request failed or waits for the keys', async () => held > heldBefore || (await button.isEnabled()) || undefined);
    expect(await page.$(`${BANNER} [role="alert"]`)).toBeNull();
    release();
    await compareEmojis(page, other, await other.acceptVerification(40_000));
    await click(page, 'Done');
    await waitVerified(page, true);
  });

  test('both devices of a fresh account answer the password prompt: the later answer uploads nothing, the first identity stays, and it verifies this device by emoji', async () => {
    const user = newUser(hs());
    const uploads = signingUploadsFromNow();
    const page = await openAs(user);
    await page.waitForSelector(PROMPT, WAIT);
    // The other device answers its own prompt first.
    const other = await otherDevice(user);
    await other.bootstrapCrossSigning();
    const master = await masterKey(user.userId, other.client.getAccessToken()!);
    expect(master).toBeTruthy();
    expect(uploads().map((r) => r.status)).toEqual([401, 401, 200]);

    await answerPasswordPrompt(page, user.password);
    await page.waitForSelector(PROMPT, { state: 'detached', ...WAIT });
    await page.getByRole('button', { name: 'Use another device' }).waitFor(WAIT);
    expect(await page.$('[data-cross-signing-notice]')).toBeNull();
    expect(uploads().map((r) => r.status)).toEqual([401, 401, 200]);
    expect(await masterKey(user.userId, other.client.getAccessToken()!)).toBe(master);

    await knows(other, user.userId, (await h(page, (x) => x.deviceId()))!);
    await verifyFromBanner(page, other);
    await click(page, 'Done');
    await waitVerified(page, true);
    await page.waitForSelector(BANNER, { state: 'detached', ...WAIT });
    expect(await masterKey(user.userId, other.client.getAccessToken()!)).toBe(master);
  });

  test('both devices of a fresh account answer the password prompt at the same moment: the server keeps the later upload, and the device whose keys it replaced drops them and is offered verification', async () => {
    const { user, pages, uploads } = await twoDevicesAtPrompt();
    const statuses = () => uploads().map((r) => r.status);
    // Both uploads are held until both have arrived, and every key query is
    // answered late: both devices find no keys before uploading, and the
    // upload handled first is replaced before its device asks whose key the
    // server kept.
    hs().fault({ method: 'POST', path: SIGNING_UPLOAD, delayMs: 3_000, times: 2 });
    const slowQueries = hs().fault({ method: 'POST', path: '/_matrix/client/v3/keys/query', delayMs: 2_000 });
    await Promise.all(pages.map((p) => answerPasswordPrompt(p, user.password)));
    await waitFor('both uploads answered', () => statuses().length === 2 && statuses().every((s) => s !== undefined), 30_000);
    expect(statuses()).toEqual([200, 200]);
    for (const p of pages) await p.waitForSelector(PROMPT, { state: 'detached', ...WAIT });
    const verified = () => Promise.all(pages.map((p) => h(p, (x) => x.deviceVerified())));
    await waitFor('one device verified, the other not', async () => ((await verified()).sort().join() === 'false,true' ? true : undefined), 30_000);
    hs().removeFault(slowQueries);

    const [winner, loser] = (await verified())[0] ? pages : [pages[1], pages[0]];
    const onServer = await masterKey(user.userId, (await h(winner, (x) => x.accessToken()))!);
    expect(onServer).toBeTruthy();
    expect(await h(winner, (x) => x.ownMasterKey())).toBe(onServer);
    expect(await h(loser, (x) => x.holdsPrivateMasterKey())).toBe(false);
    await loser.getByRole('button', { name: 'Use another device' }).waitFor(WAIT);
    expect(await loser.$('[data-cross-signing-notice]')).toBeNull();
    expect(await masterKey(user.userId, (await h(loser, (x) => x.accessToken()))!)).toBe(onServer);
  }, 150_000);

  test('both devices answer the prompt at the same moment and the engine of the device whose upload the server keeps sees the other upload first: that device keeps its keys, the other drops its own, and a verification between them verifies both', async () => {
    const { user, pages, uploads } = await twoDevicesAtPrompt();
    // Both uploads are held until both have arrived (so that both devices
    // found no keys before uploading); the server then carries out the
    // first, and the second only once the second device's engine has
    // learned the first device's keys from a key query.
    const firstHeld = hs().fault({ method: 'POST', path: SIGNING_UPLOAD, hold: true, times: 1 });
    const secondHeld = hs().fault({ method: 'POST', path: SIGNING_UPLOAD, hold: true, times: 1 });
    await Promise.all(pages.map((p) => answerPasswordPrompt(p, user.password)));
    await waitFor('both uploads arrived', () => uploads().length === 2 || undefined, 30_000);
    const tokens = await Promise.all(pages.map((p) => h(p, (x) => x.accessToken())));
    const pageOf = (r: { headers: Record<string, string> }) => pages[tokens.findIndex((t) => r.headers.authorization === `Bearer ${t}`)];
    const [replaced, kept] = uploads().map(pageOf);
    expect(replaced && kept && replaced !== kept).toBe(true);

    hs().releaseFault(firstHeld);
    await waitFor('the first upload carried out', () => uploads()[0].status === 200 || undefined, 30_000);
    await waitFor('the engine of the device still uploading set its keys aside for the ones on the server', async () =>
      (await h(kept, (x) => x.holdsPrivateMasterKey())) === false ? true : undefined,
    );
    hs().releaseFault(secondHeld);
    await waitFor('the second upload carried out', () => uploads()[1].status === 200 || undefined, 30_000);
    const onServer = await masterKey(user.userId, tokens[0]!);
    expect(onServer).toBeTruthy();

    // The device whose upload the server kept holds the keys and is verified; the other holds none.
    await waitFor(
      'the device whose keys the server kept holds them',
      async () => ((await h(kept, (x) => x.ownMasterKey())) === onServer ? true : undefined),
      30_000,
    );
    await waitVerified(kept, true);
    await waitFor(
      'the other device dropped its own keys',
      async () => ((await h(replaced, (x) => x.holdsPrivateMasterKey())) === false ? true : undefined),
      30_000,
    );
    await replaced.getByRole('button', { name: 'Use another device' }).waitFor(WAIT);
    expect(await kept.$(BANNER)).toBeNull();
    for (const p of pages) expect(await p.$('[data-cross-signing-notice]')).toBeNull();

    // A verification between them verifies both.
    await click(replaced, 'Use another device');
    await kept.waitForSelector(screen('incoming'), WAIT);
    await click(kept, 'Accept');
    await replaced.waitForSelector(screen('choose'), WAIT);
    await click(replaced, 'Compare emojis');
    const [asked, answered] = await Promise.all([emojiNames(replaced), emojiNames(kept)]);
    expect(asked).toEqual(answered);
    await click(kept, 'They match');
    await click(replaced, 'They match');
    for (const p of pages) await p.waitForSelector(screen('done'), WAIT);
    for (const p of pages) await click(p, 'Done');
    for (const p of pages) await waitVerified(p, true);
    for (const p of pages) await p.waitForSelector(BANNER, { state: 'detached', ...WAIT });
    expect(await masterKey(user.userId, tokens[0]!)).toBe(onServer);
  }, 180_000);

  test("the device's first key upload answered late: the setup's own key upload waits for it, and no two uploads of the device overlap", async () => {
    const user = newUser(hs());
    const UPLOAD = '/_matrix/client/v3/keys/upload';
    const start = hs().requests.at(-1)?.seq ?? 0;
    const overlapsBefore = hs().keyUploadOverlaps().length;
    // The first key upload of the new device takes the server long: the
    // cross-signing setup after the first sync makes one of its own meanwhile.
    hs().fault({ method: 'POST', path: UPLOAD, delayMs: 8_000, times: 1 });
    const page = await openAs(user);
    await answerPasswordPrompt(page, user.password);
    await waitVerified(page, true);
    const uploads = hs()
      .requestsTo('POST', UPLOAD)
      .filter((r) => r.seq > start);
    expect(uploads.length).toBeGreaterThanOrEqual(1);
    expect(uploads.map((r) => r.status).filter((s) => s !== 200)).toEqual([]);
    expect(hs().keyUploadOverlaps().slice(overlapsBefore)).toEqual([]);
  });

  test('a check that could not reach the server is no cross-signing failure: the setup goes on once the server answers', async () => {
    const user = newUser(hs());
    // The server cannot be asked for the account's keys.
    hs().fault({ method: 'POST', path: '/_matrix/client/v3/keys/query', drop: true });
    const warnings: string[] = [];
    const page = await chromium.signIn(user, {
      records: { 'vexlorin-settings': SETTINGS },
      // Whether the failure notice ever shows.
      init: () =>
        document.addEventListener('DOMContentLoaded', () =>
          new MutationObserver(() => {
            if (document.querySelector('[data-cross-signing-notice]')) (window as unknown as { __noticeSeen: boolean }).__noticeSeen = true;
          }).observe(document.body, { subtree: true, childList: true }),
        ),
      prepare: async (c) => {
        c.on('console', (m) => {
          if (m.type() === 'warning') warnings.push(m.text());
        });
      },
    });
    context = page.context();
    await waitFor('the setup tried', () => warnings.find((w) => w.startsWith('Setting up cross-signing')));

    hs().clearFaults();
    await page.waitForSelector(PROMPT, WAIT);
    expect(await page.evaluate(() => (window as unknown as { __noticeSeen?: boolean }).__noticeSeen ?? false)).toBe(false);
    await answerPasswordPrompt(page, user.password);
    await waitVerified(page, true);
    expect(await page.evaluate(() => (window as unknown as { __noticeSeen?: boolean }).__noticeSeen ?? false)).toBe(false);
  });

  test("they don't match: the mismatch line, then Cancelled, and the other device's flow ends cancelled", async () => {
    const user = newUser(hs());
    const page = await openAs(user);
    await withCrossSigning(page, user);
    const other = await otherDeviceOf(page, user);
    const outgoing = await other.requestOwnVerification();
    await page.waitForSelector(screen('incoming'), WAIT);
    await click(page, 'Accept');
    const theirs = other.verifyBySas(outgoing, { start: true }).then(
      () => 'done',
      (e: Error) => e.message,
    );
    await emojiNames(page);
    await page.evaluate(() => {
      const seen: string[] = ((window as unknown as { __seen: string[] }).__seen = []);
      new MutationObserver(() => seen.push(document.body.innerText)).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await click(page, "They don't match");
    await page.waitForSelector(screen('cancelled'), WAIT);
    const seen = await page.evaluate(() => (window as unknown as { __seen: string[] }).__seen);
    expect(seen.some((t) => t.includes("The characters didn't match — verification cancelled."))).toBe(true);
    expect(await theirs).not.toBe('done');
    expect(outgoing.phase).toBe(VerificationPhase.Cancelled);
  });

  test("another user's request shows the waiting screen with only Cancel, and the cancel reaches them", async () => {
    const user = newUser(hs());
    const page = await openAs(user);
    await withCrossSigning(page, user);
    const u = hs().seed.user({ username: `bob-${user.name}` });
    const bob = await Peer.start({ baseUrl: hs().url, userId: u.userId, accessToken: u.accessToken, deviceId: u.deviceId, name: 'bob' });
    chromium.track(bob);
    const deviceId = (await h(page, (x) => x.deviceId()))!;
    // Each side tracks the other's devices once they share an encrypted room.
    const room = await bob.createRoom({ encrypted: true, invite: [user.userId] });
    await page.waitForFunction((id) => (window as unknown as { __enc: EncryptionHarness }).__enc.rooms().includes(id), room, WAIT);
    await h(page, (x, id) => x.join(id as string), room);
    await bob.waitForMember(room, user.userId);
    const request = await waitFor('bob knows the device', () => bob.requestDeviceVerification(user.userId, deviceId).catch(() => undefined));
    await page.waitForSelector(screen('waiting'), WAIT);
    expect(await page.locator(`${screen('waiting')} button`).allInnerTexts()).toEqual(['Cancel']);
    await click(page, 'Cancel');
    await phaseOf(request, VerificationPhase.Cancelled);
    await page.waitForSelector(screen('waiting'), { state: 'detached', ...WAIT });
  });
});

/** The named buttons of the verification dialog that a press at their centre would not reach. */
function unreachable(page: Page, names: string[]): Promise<string[]> {
  return page.evaluate(
    (wanted) =>
      wanted.filter((name) => {
        const button = [...document.querySelectorAll('[data-verification-screen] button')].find((b) => b.textContent === name);
        if (!button) return true;
        const r = button.getBoundingClientRect();
        return !button.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
      }),
    names,
  );
}

describe('an incoming verification request over an open view', () => {
  test('over the media browser, the PDF viewer and the settings page its dialog lies on top and can be answered; one Escape closes only it', async () => {
    const user = newUser(hs());
    // A room of another user with a PDF in it, for the viewer.
    const bob = hs().seed.user({ username: `papers-${user.name}` }).userId;
    const room = hs().seed.room({ creator: bob, name: 'Papers', preset: 'public_chat', members: [user.userId] });
    const data = makePdf(1);
    const pdf = hs().seed.event({
      roomId: room,
      sender: bob,
      type: 'm.room.message',
      content: {
        msgtype: 'm.file',
        body: 'paper.pdf',
        url: hs().seed.media({ data: Buffer.from(data), contentType: 'application/pdf', uploader: bob }),
        info: { mimetype: 'application/pdf', size: data.length },
      },
    });
    const page = await openAs(user);
    await withCrossSigning(page, user);
    const other = await otherDeviceOf(page, user);
    await waitForRoomIn(page, room);

    const views = [
      { name: 'media browser', shown: '[data-media-browser]', open: () => page.keyboard.press('Control+Shift+M') },
      {
        name: 'PDF viewer',
        shown: '[data-pdf-page] canvas',
        open: async () => {
          await h(page, (x, id) => x.selectRoom(id as string), room);
          await page.locator(`[data-event-id="${pdf}"] button[title="PDF Preview"]`).click(WAIT);
        },
      },
      { name: 'settings page', shown: '[data-settings-page="full"] [data-settings-tab]', open: () => page.click('[data-open-settings]') },
    ];
    for (const view of views) {
      await view.open();
      await page.waitForSelector(view.shown, WAIT);
      const request = await other.requestOwnVerification();
      await page.waitForSelector(screen('incoming'), WAIT);
      expect.soft(await unreachable(page, ['Accept', 'Decline']), `the request's buttons over the ${view.name}`).toEqual([]);
      await page.keyboard.press('Escape');
      await page.waitForSelector(screen('incoming'), { state: 'detached', ...WAIT });
      expect.soft(await page.locator(view.shown).count(), `the ${view.name} after one Escape`).toBe(1);
      await request.cancel();
      await page.keyboard.press('Escape');
      await page.waitForSelector(view.shown, { state: 'detached', ...WAIT });
    }
  });
});

describe('a view whose code could not be loaded', () => {
  test('settings that failed to load say so and load at the next opening; meanwhile an incoming verification shows its dialog', async () => {
    const user = newUser(hs());
    const page = await openAs(user);
    await withCrossSigning(page, user);
    const other = await otherDeviceOf(page, user);

    // The network drops just as the settings code is fetched.
    const settingsCode = /\/assets\/settings-page-[^/]*\.js$/;
    await page.route(settingsCode, (route) => route.abort('internetdisconnected'));
    await page.click('[data-open-settings]');
    await page.waitForSelector('[role="alert"]', WAIT);
    expect(await page.innerText('[role="alert"]')).toBe('This part of Vexlorin could not be loaded. Check your connection and open it again.');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="alert"]', { state: 'detached', ...WAIT });

    // The other device asks for a verification: its dialog shows.
    await other.requestOwnVerification();
    await page.waitForSelector(screen('incoming'), WAIT);
    expect(await page.innerText('[data-other-device]')).toBe(other.deviceId);
    await click(page, 'Decline');
    await page.waitForSelector(screen('incoming'), { state: 'detached', ...WAIT });

    // Back online: settings open at the next try.
    await page.unroute(settingsCode);
    await page.click('[data-open-settings]');
    await page.waitForSelector('[data-settings-page="full"] [data-settings-tab="profile"]', WAIT);
  });
});

/** The account's current key backup as the server describes it. */
async function backupInfo(token: string): Promise<{ version?: string; count?: number }> {
  const res = await fetch(`${hs().url}/_matrix/client/v3/room_keys/version`, { headers: { Authorization: `Bearer ${token}` } });
  return (await res.json()) as { version?: string; count?: number };
}

function messages(page: Page, roomId: string) {
  return h(page, (x, id) => x.messages(id as string), roomId);
}

async function waitForRoomIn(page: Page, roomId: string): Promise<void> {
  await page.waitForFunction((id) => (window as unknown as { __enc: EncryptionHarness }).__enc.rooms().includes(id), roomId, WAIT);
}

async function restore(page: Page, way: 'security' | 'recovery' | 'passphrase', input: string, button: string): Promise<void> {
  await page.fill(`[data-restore-input="${way}"]`, input);
  await click(page, button);
}

describe('key backup', () => {
  test('old messages: refused inputs, a key of another backup, then the Security Key and the backup key restore them', async () => {
    const user = newUser(hs());
    const other = await otherDevice(user);
    const { recoveryKey } = await other.bootstrapSecurity();
    const room = await other.createRoom({ name: 'Secret', encrypted: true });
    await other.sendText(room, 'first secret');
    await other.sendText(room, 'second secret');
    const token = other.client.getAccessToken()!;
    await waitFor('the backup holds both keys', async () => ((await backupInfo(token)).count ?? 0) >= 1 || undefined);
    const backupKey = encodeRecoveryKey((await other.client.getCrypto()!.getSessionBackupPrivateKey())!)!;

    const page = await openAs(user);
    await waitForRoomIn(page, room);
    await h(page, (x, id) => x.selectRoom(id as string), room);
    await waitFor('the messages fail to decrypt', async () => {
      const list = await messages(page, room);
      return (list.length >= 2 && list.every((m) => m.failed)) || undefined;
    });
    await h(page, (x) => x.openSessions());
    const errorBox = page.locator('[data-sessions-error] [role="alert"]');

    // Blanks are refused before anything is asked.
    await restore(page, 'recovery', '   ', 'Restore with Recovery Key');
    expect(await errorBox.innerText()).toBe('Enter a recovery key.');
    // The backup has no passphrase data: plain words say which key opens it.
    await restore(page, 'passphrase', 'no such passphrase', 'Restore with Passphrase');
    await page.waitForFunction(
      () => document.querySelector('[data-sessions-error] [role="alert"]')?.textContent !== 'Enter a recovery key.',
      undefined,
      WAIT,
    );
    expect(await errorBox.innerText()).toBe('This key backup cannot be opened with a passphrase. Restore it with your recovery key or Security Key.');
    // A well-formed key of no backup of this account is refused, and nothing is stored.
    const stranger = encodeRecoveryKey(Uint8Array.from({ length: 32 }, (_, i) => i + 1))!;
    await restore(page, 'recovery', stranger, 'Restore with Recovery Key');
    await page
      .getByText('This key does not match your current backup. Use your Security Key (SSSS), backup passphrase, or verify with an existing device.')
      .waitFor(WAIT);
    expect(await h(page, (x) => x.storedBackupKey())).toBeNull();
    // A mistyped key and a well-formed key of no secret storage get plain words, not the engine's.
    const typo = recoveryKey.slice(0, -1) + (recoveryKey.endsWith('a') ? 'b' : 'a');
    await restore(page, 'security', typo, 'Restore with Security Key');
    await page.getByText('This is not a valid key. Check it for typing errors.').waitFor(WAIT);
    await restore(page, 'security', stranger, 'Restore with Security Key');
    await page.getByText("This Security Key does not unlock this account's key storage.").waitFor(WAIT);
    expect(await h(page, (x) => x.storedBackupKey())).toBeNull();

    await restore(page, 'security', recoveryKey, 'Restore with Security Key');
    await page.waitForSelector('[data-restore-success]', WAIT);
    expect(await page.innerText('[data-restore-success]')).toMatch(/^Recovered (\d+) of \1 keys from backup\.$/);
    await waitFor('the open room shows the texts', async () => {
      const bodies = (await messages(page, room)).map((m) => m.body);
      return (bodies.includes('first secret') && bodies.includes('second secret')) || undefined;
    });
    expect(await page.inputValue('[data-restore-input="security"]')).toBe('');

    // A session in the backup that cannot be decrypted is counted, not fatal.
    const { version } = await backupInfo(token);
    const put = await fetch(`${hs().url}/_matrix/client/v3/room_keys/keys/${encodeURIComponent(room)}/garbage-session?version=${version}`, {
      method: 'PUT',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
      body: JSON.stringify({
        first_message_index: 0,
        forwarded_count: 0,
        is_verified: false,
        session_data: { ephemeral: 'AAAA', ciphertext: 'BBBB', mac: 'CCCC' },
      }),
    });
    expect(put.status).toBe(200);
    await restore(page, 'recovery', backupKey.replace(/ /g, '  '), 'Restore with Recovery Key');
    await page.waitForFunction(
      () => document.querySelector('[data-restore-status]') === null && !!document.querySelector('[data-restore-success]'),
      undefined,
      WAIT,
    );
    const [, imported, total] = /^Recovered (\d+) of (\d+) keys from backup\.$/.exec(await page.innerText('[data-restore-success]'))!;
    expect(Number(total)).toBe(Number(imported) + 1);
  });

  test('a created recovery key works on a new device; with a backup in place creating asks first, and Cancel keeps it', async () => {
    const user = newUser(hs());
    const page = await openAs(user);
    await withCrossSigning(page, user);
    await h(page, (x) => x.openSessions());
    await restore(page, 'recovery', encodeRecoveryKey(new Uint8Array(32))!, 'Restore with Recovery Key');
    await page.getByText('No encrypted key backup is configured on this account yet.').waitFor(WAIT);

    await page.fill('[data-create-passphrase]', 'a long passphrase');
    await click(page, 'Create Recovery Key');
    await page.waitForSelector('[data-created-key]', WAIT);
    const created = await page.innerText('[data-created-key]');
    expect(await page.innerText('[data-create-status]')).toBe('Recovery setup complete. Save your Security Key now.');
    expect(await page.inputValue('[data-create-passphrase]')).toBe('');

    const other = await otherDeviceOf(page, user);
    const room = await other.createRoom({ name: 'Ours', encrypted: true });
    await waitForRoomIn(page, room);
    await h(page, (x, id) => x.send(id as string, 'written before the new device'), room);
    const token = other.client.getAccessToken()!;
    const version = (await backupInfo(token)).version!;
    await waitFor('our key in the backup', async () => ((await backupInfo(token)).count ?? 0) >= 1 || undefined);
    // The key the program showed restores from the field that carries its name.
    await restore(page, 'recovery', created, 'Restore with Recovery Key');
    await page.waitForSelector('[data-restore-success]', WAIT);
    expect(await page.innerText('[data-restore-success]')).toMatch(/^Recovered (\d+) of \1 keys from backup\.$/);
    const third = await otherDevice(user, 'third-device');
    const restored = await third.restoreFromRecoveryKey(created);
    expect(restored.imported).toBeGreaterThanOrEqual(1);
    await third.waitForMessage(room, 'written before the new device');
    await third.bootstrapCrossSigning();
    await waitFor(
      'the third device holds the cross-signing keys',
      async () => (await third.client.getCrypto()!.getCrossSigningStatus()).privateKeysCachedLocally.masterKey || undefined,
    );

    await click(page, 'Create Recovery Key');
    await page
      .getByText(`This deletes the existing key backup (version ${version}). Messages whose keys only it holds can no longer be recovered.`)
      .waitFor(WAIT);
    await page.locator('[data-create-confirm]').getByRole('button', { name: 'Cancel' }).click();
    expect(await page.$('[data-create-confirm]')).toBeNull();
    expect((await backupInfo(token)).version).toBe(version);
  });
});

describe('sessions', () => {
  test('the list, a rename, and a removal: blank, wrong, re-authentication wanted, then the right password', async () => {
    const user = newUser(hs());
    const other = await otherDevice(user, 'laptop');
    const page = await openAs(user);
    const me = (await h(page, (x) => x.deviceId()))!;
    await h(page, (x) => x.openSessions());
    await page.waitForSelector(`[data-session="${other.deviceId}"]`, WAIT);
    // The seeded account's own first session has not been seen since: it comes last.
    const order = await page.$$eval('[data-session]', (els) => els.map((e) => e.getAttribute('data-session')));
    expect(order.slice(0, 2)).toEqual([me, other.deviceId]);
    expect(order).toHaveLength(3);
    expect(await page.locator(`[data-session="${me}"] button[aria-label="Remove session"]`).count()).toBe(0);

    const row = page.locator(`[data-session="${other.deviceId}"]`);
    await row.getByRole('button', { name: 'Rename' }).click();
    await row.locator('[data-rename-input]').fill('  Work laptop  ');
    await row.locator('[data-rename-input]').press('Enter');
    await row.getByText('Work laptop').waitFor(WAIT);
    const { devices } = await other.client.getDevices();
    expect(devices.find((d) => d.device_id === other.deviceId)?.display_name).toBe('Work laptop');

    const errorBox = page.locator('[data-sessions-error] [role="alert"]');
    const confirm = async (password: string) => {
      await row.locator('[data-remove-confirm] input').fill(password);
      await row.getByRole('button', { name: 'Confirm Remove' }).click();
    };
    const deletes = () => hs().requests.filter((r) => r.method === 'DELETE' && r.path.includes('/devices/')).length;
    await row.getByRole('button', { name: 'Remove session' }).click();
    await confirm('   ');
    expect(await errorBox.innerText()).toBe('Enter password to remove this device.');
    expect(deletes()).toBe(0);

    await confirm('wrong password');
    await page.getByText('Incorrect password.').waitFor(WAIT);

    hs().fault({
      method: 'DELETE',
      path: `/_matrix/client/v3/devices/${other.deviceId}`,
      status: 401,
      body: { flows: [{ stages: ['m.login.sso'] }], session: 'x' },
      times: 1,
    });
    await confirm(user.password);
    await page.getByText('This homeserver requires a different re-authentication flow to remove sessions.').waitFor(WAIT);

    await confirm(user.password);
    await row.waitFor({ state: 'detached', ...WAIT });
    const whoami = await fetch(`${hs().url}/_matrix/client/v3/account/whoami`, {
      headers: { Authorization: `Bearer ${other.client.getAccessToken()}` },
    });
    expect(whoami.status).toBe(401);
  });
});

describe('QR codes', () => {
  /** A new device of an account whose keys another device made, at the method choice. */
  async function atMethodChoice(settings: Record<string, unknown> = {}): Promise<{ page: Page; other: Peer; incoming: VerificationRequest }> {
    const user = newUser(hs());
    const other = await otherDevice(user);
    await other.bootstrapCrossSigning();
    const page = await openAs(user, settings);
    await page.getByRole('button', { name: 'Use another device' }).waitFor(WAIT);
    await click(page, 'Use another device');
    const incoming = await other.acceptVerification();
    await page.waitForSelector(screen('choose'), WAIT);
    return { page, other, incoming };
  }

  /** The code as the dialog shows it, read from a screenshot. */
  async function shownCode(page: Page): Promise<Uint8ClampedArray> {
    const shot = PNG.sync.read(await page.locator('[data-qr-backing]').screenshot());
    const found = jsQR(new Uint8ClampedArray(shot.data), shot.width, shot.height, { inversionAttempts: 'attemptBoth' });
    expect(found).not.toBeNull();
    return Uint8ClampedArray.from(found!.binaryData);
  }

  test('we show: the code reads under the light and the dark theme, the other device scans it, we confirm', async () => {
    const { page, other, incoming } = await atMethodChoice({ theme: 'light' });
    await click(page, 'Verify with QR code');
    await page.waitForSelector(`${screen('qr')} img[data-qr-code]`, WAIT);
    const light = await shownCode(page);
    await h(page, (x) => x.setTheme('vexlorinshell'));
    expect(await shownCode(page)).toEqual(light);

    const scanned = other.scanQrCode(incoming, light);
    await page.getByText('Did the other device scan the code?').waitFor(WAIT);
    await click(page, 'Confirm');
    await scanned;
    await page.waitForSelector(screen('done'), WAIT);
  });

  test("we scan: a refused camera, then a code of no verification, then the other device's code", async () => {
    const { page, other, incoming } = await atMethodChoice();
    await h(page, (x) => x.fakeCamera({ refuse: 'NotAllowedError' }));
    await click(page, 'Scan QR code');
    await page.getByText('Camera access was denied.').waitFor(WAIT);
    expect(await page.$('[data-qr-frame]')).toBeNull();
    await page.locator('[data-qr-scanner]').getByRole('button', { name: 'Cancel' }).click();
    await page.waitForSelector(screen('choose'), WAIT);

    const garbage = await QRCode.toDataURL([{ data: Uint8Array.from([1, 2, 3, 250, 251]), mode: 'byte' }], { margin: 4 });
    await h(page, (x, img) => x.fakeCamera(img as string), garbage);
    await click(page, 'Scan QR code');
    await page.waitForSelector(`${screen('choose')} [role="alert"]`, WAIT);
    expect(await h(page, (x) => x.camerasStopped())).toBe(true);

    const { qr, done } = await other.showQrCode(incoming);
    const code = await QRCode.toDataURL([{ data: new Uint8Array(qr), mode: 'byte' }], { margin: 4 });
    await h(page, (x, img) => x.fakeCamera(img as string), code);
    await click(page, 'Scan QR code');
    await done;
    await page.waitForSelector(screen('done'), WAIT);
    expect(await h(page, (x) => x.camerasStopped())).toBe(true);
  });
});

describe('QR scanner', () => {
  test("two codes in turn call on scan once; Chromium's fake camera previews and stops on close", async () => {
    context = await chromium.newContext();
    const page = await context.newPage();
    chromium.watch(page);
    await page.goto(chromium.url() + '/login');
    await waitForBoot(page);
    const codes = await Promise.all(
      [
        [7, 200],
        [9, 250],
      ].map((bytes) => QRCode.toDataURL([{ data: Uint8Array.from(bytes), mode: 'byte' }], { margin: 4 })),
    );
    await h(page, (x, imgs) => x.fakeCamera(imgs as string[]), codes);
    await h(page, (x) => x.openScanner());
    await page.waitForFunction(
      () =>
        (window as unknown as { __enc: EncryptionHarness }).__enc.camerasStopped() &&
        (window as unknown as { __enc: EncryptionHarness }).__enc.scans() > 0,
      undefined,
      WAIT,
    );
    expect(await h(page, (x) => x.scans())).toBe(1);
    await h(page, (x) => x.closeScanner());

    const fake = await chromiumBrowser.launch({
      executablePath: '/usr/bin/chromium',
      headless: true,
      args: ['--no-sandbox', '--disable-gpu', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
    });
    try {
      const ctx = await newContext(fake);
      const camPage = await ctx.newPage();
      camPage.on('pageerror', (e) => chromium.errors.push(e.message));
      await camPage.goto(chromium.url() + '/login');
      await waitForBoot(camPage);
      await h(camPage, (x) => x.recordCameras());
      await h(camPage, (x) => x.openScanner());
      await camPage.waitForFunction(
        () => ((document.querySelector('[data-qr-scanner] video') as HTMLVideoElement | null)?.videoWidth ?? 0) > 0,
        undefined,
        WAIT,
      );
      expect(await h(camPage, (x) => x.camerasStopped())).toBe(false);
      await h(camPage, (x) => x.closeScanner());
      expect(await h(camPage, (x) => x.camerasStopped())).toBe(true);
    } finally {
      await fake.close();
    }
  });
});
