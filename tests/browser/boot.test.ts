import { expect, test } from 'vitest';
import { useChromium } from '../../testing/browser/use-chromium';

const chromium = useChromium();

test('the built page boots in a plain browser without the host bridge', async () => {
  const context = await chromium.newContext();
  const page = await context.newPage();
  const errors: string[] = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(chromium.url() + '/');
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  expect(await page.evaluate(() => '__HOST_BRIDGE__' in globalThis)).toBe(false);
  expect(errors).toEqual([]);
  await context.close();
});
