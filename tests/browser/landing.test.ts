// The start page of the plain browser build in Chromium: the scroll flag of
// its bar, the ways to the login page, the narrow bar, reduced motion, its
// outside links, and that it loads nothing from anywhere else.
import { expect, test } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { waitForBoot } from '../../testing/browser/page';

const chromium = useChromium();
let context: BrowserContext | undefined;

const NAV = 'nav.landing-nav';

async function openLanding({ width = 1280, reducedMotion = 'no-preference' as 'reduce' | 'no-preference' } = {}): Promise<{
  page: Page;
  requests: string[];
}> {
  context = await chromium.newContext({ width });
  const requests: string[] = [];
  context.on('request', (r) => requests.push(r.url()));
  const page = await context.newPage();
  await page.emulateMedia({ reducedMotion });
  chromium.watch(page);
  await page.goto(chromium.url() + '/');
  await waitForBoot(page);
  await page.waitForSelector('.landing [data-landing-login]');
  return { page, requests };
}

const scrolledBar = (page: Page) => page.locator(NAV).evaluate((n) => n.classList.contains('landing-nav--scrolled'));
const scrollTo = async (page: Page, y: number) => {
  await page.evaluate((top) => window.scrollTo({ top, behavior: 'instant' }), y);
  await page.waitForFunction((top) => window.scrollY === top, y);
};

test('the bar turns solid after 24 px; the three login buttons lead to the login page and back; outside links; no foreign request', async () => {
  const { page, requests } = await openLanding();
  await page.waitForLoadState('networkidle');
  const foreign = requests.filter((u) => new URL(u).origin !== chromium.url() && !u.startsWith('data:'));
  expect(foreign).toEqual([]);
  expect(requests.some((u) => /\/assets\/landing-page-[^/]+\.css$/.test(u))).toBe(true);
  // What the host's start-up check looks for does show a load here.
  expect(await page.locator('link[href*="landing"]').count()).toBeGreaterThan(0);

  // The flag: 24 px still transparent, 25 px solid, back at the top clear again.
  expect(await scrolledBar(page)).toBe(false);
  await scrollTo(page, 24);
  expect(await scrolledBar(page)).toBe(false);
  await scrollTo(page, 25);
  await page.waitForSelector(`${NAV}.landing-nav--scrolled`);
  await page.waitForFunction((nav) => getComputedStyle(document.querySelector(nav)!).backdropFilter.startsWith('blur(16px)'), NAV);
  await scrollTo(page, 0);
  await page.waitForSelector(`${NAV}:not(.landing-nav--scrolled)`);

  // Every outside link opens a new tab without a referrer; the two addresses are https.
  const outside = await page.$$eval('.landing a[href^="http"]', (links) =>
    links.map((a) => ({ href: a.getAttribute('href')!, target: a.getAttribute('target'), rel: a.getAttribute('rel') ?? '' })),
  );
  expect(outside.length).toBe(5);
  for (const link of outside) {
    expect(link.href).toMatch(/^https:\/\//);
    expect(link.target).toBe('_blank');
    expect(link.rel.split(' ')).toContain('noreferrer');
  }
  expect(await page.locator('.landing-footer-links a', { hasText: 'Matrix-Raum' }).count()).toBe(1);

  // Each login button goes to "/login"; back returns to the start page.
  const buttons = page.locator('[data-landing-login]');
  expect(await buttons.count()).toBe(3);
  for (let i = 0; i < 3; i++) {
    await buttons.nth(i).scrollIntoViewIfNeeded();
    await buttons.nth(i).click();
    await page.waitForURL(chromium.url() + '/login');
    await page.waitForSelector('input[name="username"]');
    await page.goBack();
    await page.waitForSelector('.landing [data-landing-login]');
  }

  // A document scrolled before the page mounts: the bar is solid at once.
  const opened = await context!.newPage();
  await opened.addInitScript(() =>
    document.addEventListener('DOMContentLoaded', () => {
      const below = document.createElement('div');
      below.style.height = '4000px';
      document.documentElement.style.overflowAnchor = 'none';
      document.body.append(below);
      window.scrollTo(0, 400);
    }),
  );
  await opened.goto(chromium.url() + '/');
  await opened.waitForSelector('.landing [data-landing-login]');
  expect(await opened.evaluate(() => window.scrollY)).toBe(400);
  expect(await scrolledBar(opened)).toBe(true);
});

test('at 600 px the bar shows only the logo and the login button', async () => {
  const { page } = await openLanding({ width: 600 });
  const visible = async (selector: string) => page.locator(selector).first().isVisible();
  expect(await visible(`${NAV} .landing-nav-logo`)).toBe(true);
  expect(await visible(`${NAV} [data-landing-login]`)).toBe(true);
  expect(await page.locator(`${NAV} .landing-nav-link`).count()).toBe(2);
  for (const link of await page.locator(`${NAV} .landing-nav-link`).all()) expect(await link.isVisible()).toBe(false);
  expect(await page.locator('.landing-mock-channels').isVisible()).toBe(false);
});

test('with reduced motion the caret is steady and the mock window does not move on hover', async () => {
  const tiltOnHover = async (page: Page) => {
    const mock = page.locator('.landing-mock');
    const before = await mock.evaluate((m) => getComputedStyle(m).transform);
    await mock.hover();
    await page.waitForTimeout(700);
    return [before, await mock.evaluate((m) => getComputedStyle(m).transform)];
  };
  const caret = (page: Page) => page.locator('.landing-mock-caret').evaluate((c) => getComputedStyle(c).animationName);

  const moving = await openLanding();
  expect(await caret(moving.page)).toBe('landing-caret');
  const [tilted, hovered] = await tiltOnHover(moving.page);
  expect(hovered).not.toBe(tilted);
  await context!.close();

  const { page } = await openLanding({ reducedMotion: 'reduce' });
  expect(await caret(page)).toBe('none');
  const [still, stillHovered] = await tiltOnHover(page);
  expect(still).not.toBe('none');
  expect(stillHovered).toBe(still);
});
