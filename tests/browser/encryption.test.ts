// Encryption and verification in Chromium against the test homeserver: the
// real page signed in for real, the user's other devices and other users
// played by real crypto peers.

import { afterAll, afterEach, beforeAll, describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { VerificationPhase, type VerificationRequest } from 'matrix-js-sdk/lib/crypto-api';
import { launchChromium, newContext } from './support/browser';
import { serveHarness } from './support/harness';
import { newUser, signIn, SIGNED_IN_TIMEOUT, type TestUser } from './support/login';
import { seedStorage, waitForBoot } from './support/page';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { Peer, waitFor } from '../../testing/peer/peer';
import type { EncryptionHarness } from './harnesses/encryption/harness';

// Long polls of the real length: the device check runs once the sync has been quiet for 3 s.
const hs = useHomeserver();
let chrome: Awaited<ReturnType<typeof launchChromium>>;
let site: Awaited<ReturnType<typeof serveHarness>>;
let context: BrowserContext | undefined;
let errors: string[] = [];

beforeAll(async () => {
  [site, chrome] = await Promise.all([serveHarness('encryption'), launchChromium()]);
});
afterAll(async () => {
  await chrome?.close();
  await site?.close();
});
const peers: Peer[] = [];
afterEach(async () => {
  for (const p of peers.splice(0)) await p.stop();
  await context?.close();
  context = undefined;
  hs().clearFaults();
  expect(errors).toEqual([]);
  errors = [];
});

const WAIT = { timeout: 20_000, polling: 50 };
const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const BANNER = '[data-verification-banner]';
const screen = (name: string) => `[data-verification-screen="${name}"]`;

async function openAs(user: TestUser): Promise<Page> {
  context = await newContext(chrome.browser);
  await seedStorage(context, { 'vexlorin-settings': SETTINGS });
  const page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => {
    if (process.env.ENC_DEBUG) console.log('[page]', m.type(), m.text().slice(0, 300));
  });
  await page.goto(site.url + '/login');
  await waitForBoot(page);
  await signIn(page, hs().url, user);
  await page.waitForSelector('[data-layout="desktop"]', SIGNED_IN_TIMEOUT);
  return page;
}

function h<T>(page: Page, f: (h: EncryptionHarness, arg: unknown) => T, arg?: unknown): Promise<Awaited<T>> {
  return page.evaluate(
    ([src, a]) => new Function('h', 'arg', `return (${src})(h, arg);`)((window as unknown as { __enc: EncryptionHarness }).__enc, a),
    [f.toString(), arg] as const,
  ) as Promise<Awaited<T>>;
}

async function waitVerified(page: Page, want: boolean): Promise<void> {
  await page.waitForFunction((w) => (window as unknown as { __enc: EncryptionHarness }).__enc.deviceVerified() === w, want, WAIT);
}

/** Another device of the user, as a real client. */
async function otherDevice(user: TestUser, name = 'other-device'): Promise<Peer> {
  const p = await Peer.login({ baseUrl: hs().url, user: user.name, password: user.password, name });
  peers.push(p);
  return p;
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
  return other;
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
  test('a fresh account gets its cross-signing keys and no banner; a new device of it asks, is accepted and verified by emoji', async () => {
    const user = newUser(hs());
    const page = await openAs(user);
    await waitVerified(page, true);
    expect(await page.$(BANNER)).toBeNull();

    const other = await otherDeviceOf(page, user);
    expect(await masterKey(user.userId, other.client.getAccessToken()!)).toBeTruthy();
    const outgoing = await other.requestOwnVerification();
    await page.waitForSelector(screen('incoming'), WAIT);
    expect(await page.innerText('[data-other-device]')).toBe(other.deviceId);
    await click(page, 'Accept');
    const theirs = other.verifyBySas(outgoing, { start: true });
    const ours = await emojiNames(page);
    await click(page, 'They match');
    expect(await theirs).toEqual(ours);
    expect(ours).toHaveLength(7);
    await page.waitForSelector(screen('done'), WAIT);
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

    await click(page, 'Use another device');
    const incoming = await other.acceptVerification();
    await page.waitForSelector(screen('choose'), WAIT);
    await click(page, 'Compare emojis');
    const theirs = other.verifyBySas(incoming, { start: false });
    const ours = await emojiNames(page);
    await click(page, 'They match');
    expect(await theirs).toEqual(ours);
    await page.waitForSelector(screen('done'), WAIT);
    await click(page, 'Done');
    await page.waitForSelector(BANNER, { state: 'detached', ...WAIT });
    await waitVerified(page, true);
    const deviceId = await h(page, (x) => x.deviceId());
    await waitFor('the peer sees us cross-signed', () => other.isCrossSigned(user.userId, deviceId!));
    expect(await masterKey(user.userId, other.client.getAccessToken()!)).toBe(master);

    await h(page, (x) => x.openSessions());
    await page.getByText('This device is verified.').waitFor(WAIT);
  });

  test("they don't match: the mismatch line, then Cancelled, and the other device's flow ends cancelled", async () => {
    const user = newUser(hs());
    const page = await openAs(user);
    await waitVerified(page, true);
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
    await waitVerified(page, true);
    const u = hs().seed.user({ username: `bob-${user.name}` });
    const bob = await Peer.start({ baseUrl: hs().url, userId: u.userId, accessToken: u.accessToken, deviceId: u.deviceId, name: 'bob' });
    peers.push(bob);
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
