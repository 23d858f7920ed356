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
import { encodeImage } from '../../testing/homeserver/thumbnail';
import { glyphsNeedingEmojiFont } from '../../testing/browser/drawn-glyphs';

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

const ENGLISH = { 'vexlorin-settings': { state: { language: 'en', onboardingCompleted: true }, version: 0 } };

/** Whether a press at (x, y) reaches the element of `selector`. */
function reachedAt(page: Page, selector: string, x: number, y: number): Promise<boolean> {
  return page.evaluate(([s, px, py]) => document.querySelector(s)!.contains(document.elementFromPoint(px, py)), [selector, x, y] as const);
}

/** The title bar's window buttons and drag area that a press at their centre does not reach. */
function titleBarMisses(page: Page): Promise<string[]> {
  return page.evaluate(() => {
    const bar = document.querySelector('[data-titlebar]');
    if (!bar) return ['no title bar'];
    const parts = [...bar.querySelectorAll('[role="group"] button'), bar.firstElementChild!];
    return parts.flatMap((part) => {
      const r = part.getBoundingClientRect();
      const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
      return hit && part.contains(hit) ? [] : [`${part.getAttribute('aria-label') ?? 'drag area'} lies under ${hit?.outerHTML.slice(0, 100)}`];
    });
  });
}

/** Presses a key (a combination such as "Control+k") or clicks a selector, then waits for `shown`. */
async function openWith(page: Page, press: string, shown: string): Promise<void> {
  if (/^(Control|Escape)/.test(press)) await page.keyboard.press(press);
  else await page.click(press);
  await page.waitForSelector(shown);
}

/** Files dragged into or out of the composer's drop zone. */
function dragFiles(page: Page, type: 'dragenter' | 'dragleave'): Promise<void> {
  return page.evaluate((t) => {
    const files = new DataTransfer();
    files.items.add(new File(['x'], 'dragged.txt', { type: 'text/plain' }));
    document.querySelector('[data-drop-zone]')!.dispatchEvent(new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer: files }));
  }, type);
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

  test('every screen leaves the title bar usable and draws no character that needs an emoji font; the keyring notice lies under the composer and the user panel', async () => {
    const user = newUser(hs());
    const bob = hs().seed.user({ username: `bob-${user.name}` }).userId;
    const lobby = hs().seed.room({ creator: user.userId, name: 'Lobby', preset: 'public_chat', members: [bob] });
    const space = hs().seed.space({ creator: user.userId, name: 'Guild', children: [lobby] });
    const media = (data: Buffer, contentType: string) => hs().seed.media({ data, contentType, uploader: bob });
    const send = (content: Record<string, unknown>) => hs().seed.event({ roomId: lobby, sender: bob, type: 'm.room.message', content });
    const hello = send({ msgtype: 'm.text', body: 'hello there' });
    const picture = encodeImage('image/png', { width: 40, height: 30, data: Buffer.alloc(40 * 30 * 4, 180) });
    send({ msgtype: 'm.image', body: 'photo.png', url: media(picture, 'image/png'), info: { mimetype: 'image/png', w: 40, h: 30 } });
    // Not a PDF inside: the viewer shows its failure.
    send({ msgtype: 'm.file', body: 'report.pdf', url: media(Buffer.from('%PDF'), 'application/pdf'), info: { mimetype: 'application/pdf' } });

    // A data directory without a vault and no keyring password: the session runs in memory and says so.
    const { context, page } = await open({ path: '/login', host: true, records: ENGLISH });
    await page.evaluate(() => Object.assign(window, { __hostAnswers: { 'plugin:path|resolve_directory': () => '/nowhere' } }));
    await signInTo(page, 'desktop', user);
    await page.click(`[data-space-icon="${space}"]`);
    await page.click(`[data-channel-id="${lobby}"]`);
    await page.waitForSelector('[data-attachment="image"]');
    const input = '[data-composer-input]';

    // The notice takes its own space under the page: nothing of the composer
    // or the user panel lies under it, and a press on them reaches them.
    const notice = (await page.locator('[data-keyring-notice]').boundingBox())!;
    for (const part of [input, '[data-user-panel]']) {
      const box = (await page.locator(part).boundingBox())!;
      expect.soft(box.y + box.height, part).toBeLessThanOrEqual(notice.y);
      expect.soft(await reachedAt(page, part, box.x + box.width / 2, box.y + box.height - 2), part).toBe(true);
    }

    const escape = () => page.keyboard.press('Escape');
    const screens: { name: string; open(): Promise<unknown>; close(): Promise<unknown> }[] = [
      {
        name: 'quick reactions of a message',
        open: async () => {
          await page.hover(`[data-event-id="${hello}"]`);
          await page.click(`[data-event-id="${hello}"] [data-tool="react"]`);
          await page.waitForSelector('[data-quick-bar]');
        },
        close: () => page.click(`[data-event-id="${hello}"] [data-tool="react"]`),
      },
      {
        name: 'composer with a file waiting, files dragged over it and the slash commands',
        open: async () => {
          await page.setInputFiles('[data-file-input]', { name: 'notes.txt', mimeType: 'text/plain', buffer: Buffer.from('notes') });
          await page.waitForSelector('[data-pending-file="notes.txt"]');
          await dragFiles(page, 'dragenter');
          await page.waitForSelector('[data-drop-overlay]');
          await page.fill(input, '/');
          await page.waitForSelector('[data-slash-palette]');
        },
        close: async () => {
          await dragFiles(page, 'dragleave');
          await page.fill(input, '');
          await page.locator('[data-pending-file="notes.txt"] button').dispatchEvent('click');
          await page.waitForSelector('[data-upload-tray]', { state: 'detached' });
        },
      },
      {
        name: 'editing an own message',
        open: async () => {
          await page.fill(input, 'mine');
          await page.press(input, 'Enter');
          const own = page.locator('[data-event-id]', { hasText: 'mine' }).last();
          await own.hover();
          await own.locator('[data-tool="edit"]').click();
          await page.waitForSelector('[data-edit-bar]');
        },
        close: () => page.press(input, 'Escape'),
      },
      {
        name: 'emoji picker',
        open: () => openWith(page, '[data-emoji-button]', '[data-emoji-picker]'),
        close: () => page.click('[data-emoji-button]'),
      },
      {
        name: 'media browser with nothing found',
        open: async () => {
          await page.keyboard.press('Control+Shift+M');
          await page.fill('[data-media-search]', 'nothing like this');
          await page.waitForSelector('[data-media-empty]');
        },
        close: escape,
      },
      { name: 'quick switcher', open: () => openWith(page, 'Control+k', '[data-quick-switcher]'), close: escape },
      { name: 'cross-room search', open: () => openWith(page, 'Control+f', '[data-global-search]'), close: escape },
      {
        name: 'quick profile dialog',
        open: async () => {
          await page.click('[data-status-button]');
          await page.click('[data-status-popover] >> text=Profil bearbeiten');
          await page.waitForSelector('[data-identity]');
        },
        close: escape,
      },
      {
        name: 'create channel dialog',
        open: async () => {
          await page.hover('[data-section-title]');
          await openWith(page, '[data-create-channel]', '[role="dialog"] [aria-label="Add emoji"]');
        },
        close: escape,
      },
      {
        name: 'room settings: overview and bridges',
        open: async () => {
          await page.click('[data-header-button="settings"]');
          await page.waitForSelector('[data-room-settings]');
          expect.soft(await glyphsNeedingEmojiFont(page), 'room settings overview').toEqual([]);
          await openWith(page, '[data-settings-dialog-tab="bridges"]', '[data-bridges-empty]');
        },
        close: escape,
      },
      { name: 'image lightbox', open: () => openWith(page, '[data-attachment="image"]', '[data-lightbox]'), close: escape },
      { name: 'PDF viewer', open: () => openWith(page, '[title="PDF Preview"]', '[data-pdf-failed]'), close: escape },
      {
        name: 'settings page, every tab',
        open: async () => {
          await openWith(page, '[data-user-panel] [aria-label="Settings"]', '[data-settings-page="full"]');
          for (const tab of await page
            .locator('[data-settings-page] [data-tab]')
            .evaluateAll((els) => els.map((el) => el.getAttribute('data-tab')!))) {
            await openWith(page, `[data-settings-page] [data-tab="${tab}"]`, `[data-settings-tab="${tab}"]`);
            expect.soft(await glyphsNeedingEmojiFont(page), `settings tab ${tab}`).toEqual([]);
          }
        },
        close: escape,
      },
    ];
    for (const screen of screens) {
      await screen.open();
      expect.soft(await titleBarMisses(page), screen.name).toEqual([]);
      expect.soft(await glyphsNeedingEmojiFont(page), screen.name).toEqual([]);
      await screen.close();
    }
    await context.close();
  });

  test('Escape closes the quick switcher and the cross-room search wherever the focus is; opening one never leaves it under the other', async () => {
    const { context, page } = await open({ path: '/login', host: true, records: ENGLISH });
    await signInTo(page, 'desktop');
    const bar = (await page.locator('[data-titlebar]').boundingBox())!;
    const switcher = '[data-quick-switcher]';
    const search = '[data-global-search]';
    /** Whether a press on the middle of the overlay's input reaches it: it lies on top. */
    const onTop = async (input: string) => {
      const box = (await page.locator(input).boundingBox())!;
      return reachedAt(page, input, box.x + box.width / 2, box.y + box.height / 2);
    };
    const closedBy = async (overlay: string, press: () => Promise<void>) => {
      await press();
      expect(await page.evaluate(() => document.activeElement?.tagName)).not.toBe('INPUT');
      await page.keyboard.press('Escape');
      await page.waitForSelector(overlay, { state: 'detached', timeout: 5_000 });
    };

    // A press on the title bar takes the focus from the switcher's input.
    await openWith(page, 'Control+k', switcher);
    await closedBy(switcher, () => page.mouse.click(bar.x + 200, bar.y + bar.height / 2));
    // A press on the search dialog itself, away from its input.
    await openWith(page, 'Control+f', search);
    await closedBy(search, () => page.click(`${search} [role="dialog"] p`));

    // One opened while the other shows lies on top of it, and Escape closes
    // the top one first, then nothing is left.
    for (const [first, second, secondInput, keys] of [
      [switcher, search, '[data-global-search-input]', ['Control+k', 'Control+f']],
      [search, switcher, '[data-quick-switcher-input]', ['Control+f', 'Control+k']],
    ] as const) {
      await openWith(page, keys[0], first);
      await openWith(page, keys[1], second);
      expect.soft(await onTop(secondInput), `${second} over ${first}`).toBe(true);
      await page.keyboard.press('Escape');
      await page.waitForSelector(second, { state: 'detached', timeout: 5_000 });
      await page.keyboard.press('Escape');
      await page.waitForSelector(first, { state: 'detached', timeout: 5_000 });
    }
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
