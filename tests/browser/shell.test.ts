// The shell in Chromium: the built page (signed in for real against the test
// homeserver where a test needs the main layout), and the shell alone on a
// test harness for what only the shell decides.
import { afterAll, beforeAll, describe, expect, test } from 'vitest';
import type { Page } from 'playwright-core';
import { useChromium } from '../../testing/browser/use-chromium';
import { serveHarness } from '../../testing/browser/harness';
import { hostCalls, installLinuxHostBridge } from '../../testing/browser/host-bridge-stub';
import { newUser, signIn, SIGNED_IN_TIMEOUT, type TestUser } from '../../testing/browser/login';
import { ONBOARDED, seedStorage, waitForBoot } from '../../testing/browser/page';
import { useHomeserver } from '../../testing/homeserver/vitest';

// Over https: the desktop app refuses any other homeserver address.
const hs = useHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 });
const chromium = useChromium(undefined, { homeserver: hs, launch: () => ({ trustSpki: hs().ca!.spkiSha256 }) });
let harnessSite: Awaited<ReturnType<typeof serveHarness>>;

beforeAll(async () => {
  harnessSite = await serveHarness('shell');
});
afterAll(async () => {
  await harnessSite?.close();
});

interface Open {
  url?: string;
  path: string;
  width?: number;
  host?: boolean;
  records?: Record<string, unknown>;
}

async function open({ url = chromium.url(), path, width = 1280, host = false, records }: Open) {
  const context = await chromium.newContext({ width });
  if (host) await context.addInitScript(installLinuxHostBridge);
  if (records) await seedStorage(context, records);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(url + path);
  await waitForBoot(page);
  return { context, page, errors };
}

const pathOf = (page: Page) => page.evaluate(() => location.pathname);
const storage = (page: Page, key: string) => page.evaluate((k) => localStorage.getItem(k), key);

/** Signs in on the login page that `page` shows and waits for the main layout. */
async function signInTo(page: Page, layout: string, user: TestUser = newUser(hs())): Promise<void> {
  await signIn(page, hs().url, user);
  await page.waitForSelector(`[data-layout="${layout}"]`, SIGNED_IN_TIMEOUT);
}

describe('in a plain browser', () => {
  test.each([
    { path: '/', end: '/', shows: 'landing' },
    { path: '/app', end: '/', shows: 'landing' },
    { path: '/login', end: '/login', shows: 'login' },
  ])('$path when signed out leads to $shows', async ({ path, end, shows }) => {
    const { context, page, errors } = await open({ path });
    await page.waitForSelector(`[data-page="${shows}"]`);
    expect(await pathOf(page)).toBe(end);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('de');
    expect(await storage(page, 'i18nextLng')).toBeNull();
    expect(errors).toEqual([]);
    await context.close();
  });

  test('the first-run wizard shows once; Escape ends it for good', async () => {
    const user = newUser(hs());
    const { context, page } = await open({ path: '/login' });
    await signInTo(page, 'desktop', user);
    const dialog = page.getByRole('dialog', { name: 'Willkommen bei Vexlorin' });
    await dialog.waitFor();
    expect(await dialog.getByText('Schritt 1/3').count()).toBe(1);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expect(JSON.parse((await storage(page, 'vexlorin-settings'))!).state.onboardingCompleted).toBe(true);

    // In a browser the session ends with the page (the next one shows the
    // login page, which says so); the next session gets no wizard.
    await page.reload();
    await page.waitForSelector('[data-page="login"] [data-reload-notice]');
    await page.goto(chromium.url() + '/login');
    await signInTo(page, 'desktop', user);
    expect(await page.getByRole('dialog').count()).toBe(0);
    await context.close();
  });

  test('a narrow window gets the mobile layout without a drawn title bar', async () => {
    const { context, page } = await open({ path: '/login', width: 768, records: ONBOARDED });
    await signInTo(page, 'mobile');
    expect(await page.locator('[data-titlebar]').count()).toBe(0);
    await context.close();
  });
});

describe('in the Linux desktop host (stubbed bridge)', () => {
  test.each([
    { width: 768, layout: 'mobile' },
    { width: 769, layout: 'desktop' },
  ])('at $width px: $layout layout with the window controls', async ({ width, layout }) => {
    const { context, page } = await open({ path: '/login', width, host: true, records: ONBOARDED });
    await signInTo(page, layout);
    expect(await page.getByRole('group', { name: 'Fenstersteuerung' }).count()).toBe(1);
    const calls = await hostCalls(page);
    expect(calls.filter((c) => c.command === 'plugin:window|set_decorations')).toEqual([
      { command: 'plugin:window|set_decorations', args: { label: 'main', value: false } },
    ]);
    await context.close();
  });

  test('signed out, "/" leads to the login page; the language is cached', async () => {
    const { context, page } = await open({ path: '/', host: true });
    await page.waitForSelector('[data-page="login"]');
    expect(await pathOf(page)).toBe('/login');
    expect(await storage(page, 'i18nextLng')).toBe('de');
    await context.close();
  });

  test('title-bar buttons and drag make the matching window calls', async () => {
    const { context, page } = await open({ path: '/login', host: true });
    await page.waitForSelector('[data-titlebar]');
    const windowCalls = async () =>
      (await hostCalls(page)).filter((c) => c.command.startsWith('plugin:window|') && !c.command.endsWith('set_decorations'));
    const bar = await page.locator('[data-titlebar]').boundingBox();

    // Right button on the drag area: nothing.
    await page.mouse.move(bar!.x + 200, bar!.y + bar!.height / 2);
    await page.mouse.down({ button: 'right' });
    await page.mouse.up({ button: 'right' });
    // Primary button on the drag area: a native drag.
    await page.mouse.down();
    await page.mouse.up();
    for (const name of ['Fenster minimieren', 'Fenster maximieren/wiederherstellen', 'Fenster schließen']) {
      await page.getByRole('button', { name }).click();
    }
    await page.waitForFunction(() =>
      (window as unknown as { __hostCalls: { command: string }[] }).__hostCalls.some((c) => c.command === 'plugin:window|close'),
    );
    expect(await windowCalls()).toEqual([
      { command: 'plugin:window|start_dragging', args: { label: 'main' } },
      { command: 'plugin:window|minimize', args: { label: 'main' } },
      { command: 'plugin:window|toggle_maximize', args: { label: 'main' } },
      { command: 'plugin:window|close', args: { label: 'main' } },
    ]);
    await context.close();
  });

  test('with the font size "large" the bar is 36 px high and the buttons 54 by 36', async () => {
    const records = { 'vexlorin-settings': { state: { fontSize: 'large' }, version: 0 } };
    const { context, page } = await open({ path: '/login', host: true, records });
    await page.waitForSelector('[data-titlebar]');
    expect((await page.locator('[data-titlebar]').boundingBox())!.height).toBe(36);
    const close = await page.getByRole('button', { name: 'Fenster schließen' }).boundingBox();
    expect([close!.width, close!.height]).toEqual([54, 36]);
    await context.close();
  });
});

describe('settings change the page at once (test harness)', () => {
  type Shell = {
    settings: { getState(): Record<string, (v: unknown) => void> };
    customization: { getState(): Record<string, (v: unknown) => void> };
  };
  const set = (page: Page, store: 'settings' | 'customization', action: string, value: unknown) =>
    page.evaluate(([s, a, v]) => (window as unknown as { __shell: Shell }).__shell[s as 'settings'].getState()[a as string](v), [
      store,
      action,
      value,
    ] as const);
  const rootVar = (page: Page, name: string) => page.evaluate((n) => getComputedStyle(document.documentElement).getPropertyValue(n).trim(), name);

  async function openHarness() {
    return open({ url: harnessSite.url, path: '/app', records: ONBOARDED });
  }

  test('a failing panel shows its notice while the other panels work', async () => {
    const { context, page } = await openHarness();
    await page.getByText('ChannelSidebar failed to load').waitFor();
    expect(await page.getByText('channel list exploded').count()).toBe(1);
    expect(await page.getByTestId('chat-view').textContent()).toBe('chat works');
    await context.close();
  });

  test('switching the language re-renders at once and persists', async () => {
    const { context, page } = await openHarness();
    await page.getByRole('button', { name: 'Fenster schließen' }).waitFor();
    await set(page, 'settings', 'setLanguage', 'en');
    await page.getByRole('button', { name: 'Close window' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');

    await page.reload();
    await waitForBoot(page);
    await page.getByRole('button', { name: 'Close window' }).waitFor();
    await context.close();
  });

  test('theme, custom accent, font size and reduced motion change the root', async () => {
    const { context, page } = await openHarness();
    await page.waitForSelector('[data-layout="desktop"]');
    // First start: vexlorinshell.
    expect(await rootVar(page, '--color-bg-primary')).toBe('#17242e');
    expect(await rootVar(page, '--color-accent')).toBe('#52b8ac');
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(23, 36, 46)');

    // dark sets no accent: the stylesheet's default shows.
    await set(page, 'settings', 'setTheme', 'dark');
    expect(await rootVar(page, '--color-bg-primary')).toBe('#313338');
    expect(await rootVar(page, '--color-accent')).toBe('#7ab87a');

    await set(page, 'settings', 'setTheme', 'darkBlue');
    expect(await rootVar(page, '--color-bg-primary')).toBe('#1e2433');
    expect(await rootVar(page, '--color-accent')).toBe('#3b82f6');

    await set(page, 'customization', 'setCustomAccentColor', '#ff0000');
    expect(await rootVar(page, '--color-accent')).toBe('#ff0000');
    expect(await rootVar(page, '--color-accent-hover')).toBe('#ff0000');
    const logoColor = () => page.evaluate(() => getComputedStyle(document.querySelector('[data-titlebar] svg')!).color);
    expect(await logoColor()).toBe('rgb(255, 0, 0)');
    await set(page, 'customization', 'setCustomAccentColor', null);
    expect(await rootVar(page, '--color-accent')).toBe('#3b82f6');

    // Rendered message links under the light theme.
    await set(page, 'settings', 'setTheme', 'light');
    const linkColor = await page.evaluate(() => {
      const box = document.createElement('div');
      box.className = 'markdown-html';
      box.innerHTML = '<a href="#x">link</a>';
      document.body.append(box);
      return getComputedStyle(box.querySelector('a')!).color;
    });
    expect(linkColor).toBe('rgb(0, 108, 231)');
    expect(await page.evaluate(() => document.documentElement.style.colorScheme)).toBe('light');

    await set(page, 'settings', 'setFontSize', 'large');
    expect(await page.evaluate(() => getComputedStyle(document.documentElement).fontSize)).toBe('18px');
    expect((await page.locator('[data-titlebar]').boundingBox())!.height).toBe(36);

    const ringAnimation = () =>
      page.evaluate(() => {
        let ring = document.querySelector<SVGElement>('#probe-ring');
        if (!ring) {
          document.body.insertAdjacentHTML('beforeend', '<svg><circle id="probe-ring" class="vexl-ring" r="4"/></svg>');
          ring = document.querySelector<SVGElement>('#probe-ring');
        }
        return getComputedStyle(ring!).animationName;
      });
    expect(await page.evaluate(() => document.documentElement.dataset.reducedMotion)).toBe('false');
    expect(await ringAnimation()).toBe('vexl-ring-pulse');
    await set(page, 'settings', 'setReducedMotion', true);
    expect(await page.evaluate(() => document.documentElement.dataset.reducedMotion)).toBe('true');
    expect(await ringAnimation()).toBe('none');
    await context.close();
  });
});
