import { afterAll, beforeAll, expect, test } from 'vitest';
import { launchChromium, serveDist, newContext } from '../../testing/browser/browser';

let chrome: Awaited<ReturnType<typeof launchChromium>>;
let site: Awaited<ReturnType<typeof serveDist>>;

beforeAll(async () => {
  site = await serveDist();
  chrome = await launchChromium();
});
afterAll(async () => {
  await chrome?.close();
  await site?.close();
});

test('the built page boots in a plain browser without the host bridge', async () => {
  const context = await newContext(chrome.browser);
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.url + '/');
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  expect(await page.evaluate(() => '__HOST_BRIDGE__' in globalThis)).toBe(false);
  expect(errors).toEqual([]);
  await context.close();
});
