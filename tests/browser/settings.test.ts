// The settings page in Chromium against the test homeserver: the real page
// signed in for real, a real peer reading what the page wrote, and
// Chromium's fake media devices for the voice and video tab.
import { describe, expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser, signIn, SIGNED_IN_TIMEOUT, type TestUser } from '../../testing/browser/login';
import { seedStorage, waitForBoot } from '../../testing/browser/page';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { Peer, waitFor } from '../../testing/peer/peer';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
const chromium = useChromium('settings', {
  homeserver: hs,
  launch: () => ({ args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--autoplay-policy=no-user-gesture-required'] }),
});
let context: BrowserContext | undefined;

const SETTINGS = { state: { language: 'en', onboardingCompleted: true }, version: 0 };
const PAGE = '[data-settings-page="full"]';
const WAIT = { timeout: 15_000 };

/** Signs a new user in and opens the full-window settings page. */
async function openSettings(user: TestUser = newUser(hs()), init?: () => void): Promise<{ page: Page; user: TestUser }> {
  const page = await chromium.signIn(user, { init });
  context = page.context();
  await page.evaluate(() => (window as unknown as { __openSettings(): void }).__openSettings());
  await page.waitForSelector(`${PAGE} [data-settings-tab="profile"]`);
  return { page, user };
}

const tab = (page: Page, id: string) => page.click(`${PAGE} [data-tab="${id}"]`);

// A 1×1 PNG.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

describe('page shell', () => {
  test('tabs switch, Escape closes, reopening starts on the profile tab; About and diagnostics in the browser; the sign-out entry ends the session on the server', async () => {
    const { page, user } = await openSettings();
    expect(await page.locator(`${PAGE} [data-tab]`).count()).toBe(12);
    await tab(page, 'keyboardShortcuts');
    await page.waitForSelector(`${PAGE} [data-settings-tab="keyboardShortcuts"] >> text=Quick Switcher`);
    expect(await page.locator('[data-shortcut="settings.scQuickSwitcher"] kbd').allInnerTexts()).toEqual(['Ctrl', 'K']);
    await page.keyboard.press('Escape');
    await page.waitForSelector(PAGE, { state: 'detached' });
    await page.evaluate(() => (window as unknown as { __openSettings(): void }).__openSettings());
    await page.waitForSelector(`${PAGE} [data-settings-tab="profile"]`);

    // A build without an identity-verification service: the tab says so and asks nothing.
    const verificationRequests: string[] = [];
    page.on('request', (r) => {
      if (r.url().includes('/api/verification')) verificationRequests.push(r.url());
    });
    await tab(page, 'verification');
    await page.waitForSelector('[data-verification-screen="off"] >> text=Der Verifizierungsdienst ist in dieser Version nicht eingerichtet.');
    expect(verificationRequests).toEqual([]);

    // About and diagnostics in the plain browser: the web version, no updates, a copied record without a token.
    await context!.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: chromium.url() });
    await tab(page, 'about');
    await page.waitForSelector('[data-app-version] >> text=vWeb');
    await page.waitForSelector('text=Web Version');
    expect(await page.locator('[data-updates]').count()).toBe(0);
    await tab(page, 'diagnostics');
    await page.click('[data-run-diagnostics]');
    await page.waitForSelector('[data-diagnostics-text] >> text=No update available: current=web');
    await page.click('[data-copy-diagnostics]');
    await page.waitForSelector('[data-copy-feedback] >> text=Diagnostics copied.');
    const copied = JSON.parse(await page.evaluate(() => navigator.clipboard.readText())) as Record<string, unknown>;
    expect(Object.keys(copied)).toEqual(['timestamp', 'appVersion', 'platform', 'auth', 'roomState', 'matrixClientReady', 'updaterDiagnostics']);
    expect(copied).toMatchObject({
      appVersion: 'Web',
      auth: { userId: user.userId, homeserverUrl: hs().url, isLoggedIn: true },
      updaterDiagnostics: 'No update available: current=web',
    });
    const text = JSON.stringify(copied);
    for (const [token, v] of hs().store.tokens) if (v.userId === user.userId) expect(text).not.toContain(token);

    // A closing page of another test may send its own logout meanwhile: only this user's count.
    const logoutsOf = () =>
      hs()
        .requestsTo('POST', '/_matrix/client/v3/logout')
        .filter((r) => r.userId === user.userId).length;
    const logouts = logoutsOf();
    await page.click('[data-settings-logout]');
    await page.waitForSelector('[data-page="landing"]', WAIT);
    expect(await page.locator(PAGE).count()).toBe(0);
    expect(logoutsOf()).toBe(logouts + 1);
  });

  test('the embedded page of a narrow window does not close on Escape', async () => {
    context = await chromium.newContext({ width: 500 });
    await seedStorage(context, { 'vexlorin-settings': SETTINGS });
    const page = await context.newPage();
    chromium.watch(page);
    await page.goto(chromium.url() + '/login');
    await waitForBoot(page);
    await signIn(page, hs().url, newUser(hs()));
    await page.waitForSelector('[data-layout="mobile"]', SIGNED_IN_TIMEOUT);
    await page.click('[data-layout="mobile"] button[aria-label="Settings"], [data-layout="mobile"] button[title="Settings"]');
    await page.waitForSelector('[data-settings-page="embedded"] [data-settings-tab="profile"]');
    await page.keyboard.press('Escape');
    await page.waitForTimeout(200);
    expect(await page.locator('[data-settings-page="embedded"]').count()).toBe(1);
    expect(await page.locator('[data-settings-close]').count()).toBe(0);
  });
});

describe('profile and presence', () => {
  test('name and avatar reach the server and a peer; refused files and uploads change nothing; Do Not Disturb is "offline"', async () => {
    const { page, user } = await openSettings();
    const other = hs().seed.user({ username: `reader-${Date.now()}` });
    // Presence is visible to users who share a room.
    hs().seed.room({ creator: user.userId, members: [other.userId] });
    const peer = await Peer.start({
      baseUrl: hs().url,
      userId: other.userId,
      accessToken: other.accessToken,
      deviceId: other.deviceId,
      name: 'reader',
    });
    chromium.track(peer);
    const input = page.locator('[data-avatar-input]');

    await input.setInputFiles({ name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('hello') });
    await page.waitForSelector('[data-profile-error] >> text=Please select an image file');
    await input.setInputFiles({ name: 'big.png', mimeType: 'image/png', buffer: Buffer.alloc(10 * 1024 * 1024 + 1) });
    await page.waitForSelector('[data-profile-error] >> text=Image must be under 10 MB');
    hs().fault({ method: 'POST', path: '/_matrix/media/v3/upload', status: 413, times: 1 });
    await input.setInputFiles({ name: 'a.png', mimeType: 'image/png', buffer: PNG });
    await page.waitForSelector('[data-profile-error] >> text=Failed to upload image');
    expect(await page.locator('[data-profile-save]').count()).toBe(0);
    expect(hs().requestsTo('PUT', '/_matrix/client/v3/profile/').length).toBe(0);

    await page.fill('input[name="displayName"]', '   ');
    await input.setInputFiles({ name: 'a.png', mimeType: 'image/png', buffer: PNG });
    await page.waitForSelector('[data-profile-avatar^="mxc://"]');
    expect(await page.locator('[data-profile-save]').isDisabled()).toBe(true);
    await page.fill('input[name="displayName"]', '  Ann Example ');
    await page.click('[data-profile-save]');
    await page.waitForSelector('[data-profile-success] >> text=Profile updated!');

    const profile = await peer.client.getProfileInfo(user.userId);
    expect(profile.displayname).toBe('Ann Example');
    expect(profile.avatar_url).toBe(await page.getAttribute('[data-profile-avatar]', 'data-profile-avatar'));
    const [server, mediaId] = profile.avatar_url!.slice('mxc://'.length).split('/');
    const media = await fetch(`${hs().url}/_matrix/client/v1/media/download/${server}/${mediaId}`, {
      headers: { Authorization: `Bearer ${other.accessToken}` },
    });
    expect(media.status).toBe(200);
    expect(Buffer.from(await media.arrayBuffer())).toEqual(PNG);

    await page.click('[data-presence-choice="offline"]');
    await waitFor('presence offline', async () => ((await peer.client.getPresence(user.userId)).presence === 'offline' ? true : undefined));
    expect(await page.getAttribute('[data-presence-choice="offline"]', 'aria-pressed')).toBe('true');
  });

  test('without a room the name field holds the name the server has, and follows a rename from another device while it is untouched', async () => {
    const user = newUser(hs());
    const rename = async (displayname: string) => {
      const token = hs().seed.login(user.userId).accessToken;
      const put = await fetch(`${hs().url}/_matrix/client/v3/profile/${encodeURIComponent(user.userId)}/displayname`, {
        method: 'PUT',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
        body: JSON.stringify({ displayname }),
      });
      expect(put.status).toBe(200);
    };
    await rename('Ann');
    // As Synapse: presence tells nothing of the name.
    hs().configure({ presence_profile: false });
    try {
      const { page } = await openSettings(user);
      const field = page.locator('input[name="displayName"]');
      await expect.poll(() => field.inputValue(), { timeout: 15_000 }).toBe('Ann');
      expect(await page.locator('[data-profile-save]').count()).toBe(0);
      await rename('Bea');
      await expect.poll(() => field.inputValue(), { timeout: 60_000, interval: 250 }).toBe('Bea');
      expect(await page.locator('[data-profile-save]').count()).toBe(0);
    } finally {
      hs().configure({ presence_profile: true });
    }
  }, 150_000);
});

describe('preference tabs', () => {
  // In the plain browser a reload is a sign-out (the secrets lived in memory):
  // what survives it is what survives sign-out.
  test("theme, accent, background, font size, reduced motion and language apply at once; the device settings survive a reload, the session's accent does not", async () => {
    const { page } = await openSettings();
    const root = () =>
      page.evaluate(() => ({
        accent: document.documentElement.style.getPropertyValue('--color-accent'),
        fontSize: document.documentElement.style.fontSize,
        motion: document.documentElement.dataset.reducedMotion,
        lang: document.documentElement.lang,
      }));
    const stored = (key: string) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)!).state as Record<string, unknown>, key);
    await tab(page, 'appearance');
    await page.click('button[aria-label="Midnight"]');
    expect(await page.getAttribute('button:has-text("Dark") >> nth=0', 'aria-pressed')).toBe('true');
    await page.click('button:has-text("Light") >> nth=0');
    await page.click('[data-accent-swatch="#ef4444"]');
    expect((await root()).accent).toBe('#ef4444');
    await page.click('[data-background="/backgrounds/lake.svg"]');
    expect(
      await page.locator('[data-background="/backgrounds/lake.svg"] img').evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0),
    ).toBe(true);
    // The accent and background are the session's, kept in memory as the browser keeps every session.
    expect(await page.evaluate(() => localStorage.getItem('vexlorin-customization'))).toBeNull();
    await tab(page, 'accessibility');
    await page.click('button[aria-label="Large"]');
    await page.click('button[role="switch"]');
    await tab(page, 'language');
    await page.click('button[aria-label="Deutsch"]');
    await page.waitForSelector(`${PAGE} >> text=Sprache`);
    const applied = await root();
    expect(applied).toMatchObject({ accent: '#ef4444', motion: 'true' });
    expect(parseFloat(applied.fontSize)).toBeGreaterThan(16);

    // The browser's session ends with the page; the login page says so.
    await page.reload();
    await page.waitForSelector('[data-page="login"]', WAIT);
    expect(await root()).toMatchObject({ fontSize: applied.fontSize, motion: 'true' });
    expect((await root()).accent).not.toBe('#ef4444');
    expect(await stored('vexlorin-settings')).toMatchObject({ theme: 'light', fontSize: 'large', reducedMotion: true, language: 'de' });
  });
});

describe('voice and video', () => {
  // Every capture the page makes, so that the test can see that each one ended.
  const recordStreams = () => {
    const streams: MediaStream[] = [];
    (window as unknown as { __streams: MediaStream[] }).__streams = streams;
    const original = navigator.mediaDevices.getUserMedia.bind(navigator.mediaDevices);
    navigator.mediaDevices.getUserMedia = async (constraints) => {
      const stream = await original(constraints);
      streams.push(stream);
      return stream;
    };
  };
  const liveTracks = (page: Page) =>
    page.evaluate(
      () =>
        (window as unknown as { __streams: MediaStream[] }).__streams.flatMap((s) => s.getTracks()).filter((t) => t.readyState !== 'ended').length,
    );

  test('fake devices fill the lists; the level moves during the test; the preview shows video; leaving the tab ends every track', async () => {
    const { page } = await openSettings(undefined, recordStreams);
    await tab(page, 'voicevideo');
    await page.waitForFunction(() => document.querySelectorAll('[data-device-select="videoinput"] option').length > 1, null, WAIT);
    for (const kind of ['audioinput', 'videoinput']) {
      expect(await page.locator(`[data-device-select="${kind}"] option`).count()).toBeGreaterThan(1);
    }
    expect(await page.locator('[data-device-select="audioinput"] option').first().innerText()).toBe('Default device');
    const camera = await page.locator('[data-device-select="videoinput"] option').nth(1).getAttribute('value');
    await page.selectOption('[data-device-select="videoinput"]', camera!);
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem('vexlorin-settings')!).state.videoInputDeviceId)).toBe(camera);

    await page.click('[data-mic-test]');
    await page.waitForFunction(() => Number(document.querySelector('[data-mic-level]')?.getAttribute('data-mic-level')) > 0, null, WAIT);
    // The microphone goes away during the test: the test ends with its error.
    await page.evaluate(() =>
      (window as unknown as { __streams: MediaStream[] }).__streams.at(-1)!.getAudioTracks()[0]!.dispatchEvent(new Event('ended')),
    );
    await page.waitForSelector('[data-voice-error] >> text=No microphone access for test.');
    await page.waitForSelector('[data-mic-test] >> text=Test Microphone');
    expect(await liveTracks(page)).toBe(0);
    await page.click('[data-mic-test]');
    await page.waitForSelector('[data-mic-test] >> text=Stop Mic Test');
    await page.click('[data-camera-preview]');
    await page.waitForFunction(
      () => {
        const v = document.getElementById('camera-preview-video') as HTMLVideoElement | null;
        return !!v && v.videoWidth > 0 && v.style.display !== 'none';
      },
      null,
      WAIT,
    );
    await page.click('[data-camera-preview]');
    expect(await page.locator('#camera-preview-video').evaluate((v: HTMLVideoElement) => v.srcObject === null && v.style.display === 'none')).toBe(
      true,
    );
    await page.click('[data-camera-preview]');
    await page.waitForSelector('text=Stop Camera Preview');
    expect(await liveTracks(page)).toBeGreaterThan(0);

    await tab(page, 'about');
    await page.waitForSelector('[data-app-version] >> text=vWeb');
    expect(await liveTracks(page)).toBe(0);

    // A refused camera: the error box, and no preview.
    await page.evaluate(() => {
      const original = navigator.mediaDevices.getUserMedia;
      navigator.mediaDevices.getUserMedia = (constraints) =>
        constraints?.video
          ? Promise.reject(new DOMException('Permission denied', 'NotAllowedError'))
          : original.call(navigator.mediaDevices, constraints);
    });
    await tab(page, 'voicevideo');
    await page.waitForSelector('[data-camera-preview]', WAIT);
    await page.click('[data-camera-preview]');
    await page.waitForSelector('[data-voice-error] >> text=Could not start camera preview. Check camera permissions.');
    expect(await page.locator('#camera-preview-video').evaluate((v: HTMLVideoElement) => v.style.display)).toBe('none');
  });
});
