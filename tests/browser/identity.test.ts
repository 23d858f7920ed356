// Identity verification in Chromium: the real page signed in at the test
// homeserver, its settings tab and the user panel's admin link talking to the
// project's stand-in verification service, scripted per step.
import { afterAll, beforeAll, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { newUser, type TestUser } from '../../testing/browser/login';
import { useHomeserver } from '../../testing/homeserver/vitest';
import { glyphsNeedingEmojiFont } from '../../testing/browser/drawn-glyphs';
import { startIdentityService, type IdentityService } from '../../testing/identity-service/identity-service';

const hs = useHomeserver({ maxSyncTimeoutMs: 1_000 });
let service: IdentityService;

beforeAll(async () => {
  service = await startIdentityService();
});
afterAll(async () => {
  await service?.stop();
});
// The page is built with the stand-in service's address as its base address.
const chromium = useChromium('settings', { homeserver: hs, buildEnv: () => ({ VEXLORIN_IDENTITY_SERVICE_URL: service.url }) });
beforeAll(() => {
  service.allowOrigin(chromium.url());
});

const PAGE = '[data-settings-page="full"]';
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

/** Signs a new user in (the service's cookie in the browser) and opens the settings page on the verification tab. */
async function openVerificationTab(): Promise<{ page: Page; user: TestUser }> {
  const user = newUser(hs());
  const page = await chromium.signIn(user, {
    prepare: (context) => context.addCookies([{ name: 'verify_session', value: 'c00kie', domain: '127.0.0.1', path: '/' }]),
  });
  await page.evaluate(() => (window as unknown as { __openSettings(): void }).__openSettings());
  await page.click(`${PAGE} [data-tab="verification"]`);
  return { page, user };
}

/** Leaves the tab and opens it again: the tab asks for the status once more. */
async function reopen(page: Page): Promise<void> {
  await page.click(`${PAGE} [data-tab="profile"]`);
  await page.click(`${PAGE} [data-tab="verification"]`);
}

const ago = (ms: number) => new Date(Date.now() - ms).toISOString();
const inMs = (ms: number) => new Date(Date.now() + ms).toISOString();
const pending = (pinExpiresAt: string) => ({
  isVerified: false,
  logoUrl: null,
  pendingRequest: { id: 'r1', submittedAt: ago(60_000), pin: '482913', pinExpiresAt },
});

test('staff see the staff screen and the admin link; the check carries the cookie and the encoded user id', async () => {
  service.script('check', { body: { isStaff: true, role: 'admin', staffId: 's1' } });
  service.script('status', { body: pending(inMs(600_000)) });
  const { page, user } = await openVerificationTab();
  await page.waitForSelector('[data-verification-screen="staff"] >> text=Du bist als Mitarbeiter verifiziert.');
  await page.waitForSelector('text=Als Mitarbeiter hast du automatischen Zugang zum Admin Panel.');
  expect(await glyphsNeedingEmojiFont(page)).toEqual([]);
  await page.keyboard.press('Escape');
  const link = page.locator('a:has-text("Admin Panel")');
  expect(await link.getAttribute('href')).toBe(service.url);
  expect(await link.getAttribute('target')).toBe('_blank');
  await link.locator('text="admin"').waitFor();
  expect(await glyphsNeedingEmojiFont(page)).toEqual([]);

  const check = service.requests.find((r) => r.operation === 'check' && r.userId === user.userId)!;
  expect(check.rawPath).toBe(`/api/verification/check/${encodeURIComponent(user.userId)}`);
  expect(check.rawPath).toMatch(/%40.*%3A/);
  expect(check.cookie).toContain('verify_session=c00kie');
  expect(check.origin).toBe(chromium.url());
});

test('verified, pending with a ticking PIN, expired, a bad answer; then the form, its errors and a submit', async () => {
  service.script('check', { body: { isStaff: false } });
  // Verified, with a logo address that must never become a picture.
  service.script('status', { body: { isVerified: true, logoUrl: 'javascript:alert(1)', pendingRequest: pending(inMs(600_000)).pendingRequest } });
  const { page, user } = await openVerificationTab();
  await page.waitForSelector('[data-verification-screen="verified"] >> text=✓ Verifiziert');
  await page.waitForSelector(`[data-verification-screen="verified"] >> text=${user.name}`);
  expect(await page.locator('img[alt="Logo"]').count()).toBe(0);
  const status = service.requests.find((r) => r.operation === 'status' && r.userId === user.userId)!;
  expect(status.rawPath).toBe(`/api/verification/status/${encodeURIComponent(user.userId)}`);
  expect(status.cookie).toContain('verify_session=c00kie');

  // Pending: 245 s left reads 4:05 and counts down.
  service.script('status', () => ({ body: pending(inMs(245_600)) }));
  await reopen(page);
  await page.waitForSelector('[data-pin] >> text=482913');
  expect(await page.locator('[data-pin-left]').innerText()).toBe('Gültig für 4:05');
  expect(await glyphsNeedingEmojiFont(page)).toEqual([]);
  await page.waitForSelector('[data-pin-left] >> text=Gültig für 4:04', { timeout: 3_000 });

  // A PIN running out turns into the expired text; one expired already shows it at once.
  service.script('status', () => ({ body: pending(inMs(1_500)) }));
  await reopen(page);
  await page.waitForSelector('[data-pin-left] >> text=Gültig für 0:01');
  await page.waitForSelector('[data-pin-expired] >> text=Diese PIN ist abgelaufen', { timeout: 3_000 });
  service.script('status', { body: pending(ago(5_000)) });
  await reopen(page);
  await page.waitForSelector('[data-pin-expired] >> text=Diese PIN ist abgelaufen');
  expect(await page.locator('[data-pin-left]').count()).toBe(0);

  // An HTML page instead of JSON: no text, the tab keeps what it had.
  service.script('status', { status: 200, body: '<!doctype html><h1>Wartung</h1>' });
  await reopen(page);
  await page.waitForSelector('[data-verification-screen="pending"]');
  await page.waitForSelector('[data-verification-loading]', { state: 'detached' });

  // Not requested yet: the form.
  service.script('status', { body: { isVerified: false, logoUrl: null, pendingRequest: null } });
  await reopen(page);
  await page.waitForSelector('[data-verification-screen="form"]');
  expect(await glyphsNeedingEmojiFont(page)).toEqual([]);
  const submit = page.locator('[data-verification-submit]');
  expect(await submit.isDisabled()).toBe(true);
  await page.setInputFiles('[data-photo-input="id"]', { name: 'ausweis.png', mimeType: 'image/png', buffer: PNG });
  await page.waitForSelector('img[alt="Ausweis Vorschau"]');
  expect(await submit.isDisabled()).toBe(true);
  await page.setInputFiles('[data-photo-input="secret"]', { name: 'secret.png', mimeType: 'image/png', buffer: PNG });
  await page.waitForSelector('img[alt="Secret Vorschau"]');
  expect(await page.locator('img[alt="Secret Vorschau"]').getAttribute('src')).toMatch(/^data:image\/png;base64,/);

  service.script('submit', { status: 400, body: { error: 'Bild zu unscharf' } }, { status: 502, body: '<html>Bad Gateway</html>' });
  await submit.click();
  await page.waitForSelector('[data-verification-message="error"] >> text=Bild zu unscharf');
  await submit.click();
  await page.waitForSelector('[data-verification-message="error"] >> text=Fehler beim Einreichen');
  await page.waitForSelector('[data-verification-message]', { state: 'detached', timeout: 6_000 });

  service.script('submit', () => ({ body: { id: 'r2', pin: '900417', pinExpiresAt: inMs(300_000) } }));
  await submit.click();
  await page.waitForSelector('[data-verification-screen="pending"] >> text=Anfrage ausstehend');
  await page.waitForSelector('[data-pin] >> text=900417');
  expect(await page.locator('[data-pin-left]').innerText()).toMatch(/^Gültig für 4:(59|58)$/);
  const posted = service.requests.filter((r) => r.operation === 'submit').pop()!;
  expect(posted.fields).toEqual([
    { name: 'matrixId', fileName: null, value: user.userId },
    { name: 'idPhoto', fileName: 'ausweis.png', value: PNG.length },
    { name: 'secretPhoto', fileName: 'secret.png', value: PNG.length },
  ]);
  expect(posted.cookie).toContain('verify_session=c00kie');
});
