// Banners and notices in the light and the dark theme: the text of each,
// against the background it is drawn on, reaches the contrast ratio of 4.5:1
// that normal text needs to stay readable.
import { describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { ONBOARDED, seedStorage, waitForBoot } from '../../testing/browser/page';

const chromium = useChromium('themes');

const NOTICES = [
  { name: 'verification banner', selector: '[data-verification-banner] > span' },
  { name: 'verification banner button', selector: '[data-verification-banner] > button' },
  { name: 'cross-signing prompt title', selector: '#cross-signing-title' },
  { name: 'cross-signing prompt description', selector: '#cross-signing-title + span' },
  { name: 'cross-signing wrong password', selector: '[data-cross-signing-error]' },
  { name: 'keyring notice', selector: '[data-keyring-notice] > span' },
  { name: 'keyring notice button', selector: '[data-keyring-notice] > button' },
  { name: 'splash status', selector: '[data-splash] [role="status"]' },
  { name: 'splash server trouble', selector: '[data-sync-error]' },
];
const LOGIN_NOTICES = [
  { ended: 'signedOutElsewhere', selector: '[data-session-ended]' },
  { ended: 'pageUnloaded', selector: '[data-reload-notice]' },
];

/**
 * The contrast ratio of the element's text: its colour over the backgrounds
 * of the element and its ancestors, composed from the outside in on an
 * opaque white canvas, which also turns any colour syntax into sRGB.
 */
function contrastOf(page: Page, selector: string): Promise<{ ratio: number; fg: number[]; bg: number[] }> {
  return page.evaluate((sel) => {
    const el = document.querySelector(sel);
    if (!el) throw new Error(`nothing matches ${sel}`);
    const layers: string[] = [];
    for (let n: Element | null = el; n; n = n.parentElement) layers.unshift(getComputedStyle(n).backgroundColor);
    const ctx = document.createElement('canvas').getContext('2d')!;
    const paint = (colour: string) => {
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)];
    };
    paint('#ffffff');
    let bg = [255, 255, 255];
    for (const layer of layers) bg = paint(layer);
    const fg = paint(getComputedStyle(el).color);
    const lum = ([r, g, b]: number[]) => {
      const lin = (c: number) => ((c /= 255) <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
      return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
    };
    const [hi, lo] = [lum(fg), lum(bg)].sort((a, b) => b - a);
    return { ratio: (hi + 0.05) / (lo + 0.05), fg, bg };
  }, selector);
}

describe.each(['light', 'dark'])('in the %s theme', (theme) => {
  test.each(LOGIN_NOTICES)('every notice, and the login page after "$ended", reads at 4.5:1 or more', async ({ ended, selector }) => {
    const context = await chromium.newContext();
    try {
      await seedStorage(context, { 'vexlorin-settings': { state: { ...ONBOARDED['vexlorin-settings'].state, theme }, version: 0 } });
      const page = await context.newPage();
      const errors: string[] = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(`${chromium.url()}/app?ended=${ended}`);
      await waitForBoot(page);
      await page.waitForSelector(selector);
      expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe(theme);
      const measured = [];
      for (const row of [...NOTICES, { name: ended, selector }]) measured.push({ ...row, ...(await contrastOf(page, row.selector)) });
      // A sign-in to a closed port on this machine fails at once and says so.
      await page.fill('input[name="homeserver"]', 'http://127.0.0.1:9');
      await page.fill('input[name="username"]', 'someone');
      await page.fill('input[name="password"]', 'secret');
      await page.press('input[name="password"]', 'Enter');
      await page.waitForSelector('[data-login-error]', { timeout: 15_000 });
      measured.push({ name: 'login error', ...(await contrastOf(page, '[data-login-error]')) });
      expect(measured.filter((m) => m.ratio < 4.5)).toEqual([]);
      expect(errors).toEqual([]);
    } finally {
      await context.close();
    }
  });
});
