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

test('the encryption module is fetched once, compiled by the early worker, and the page boots with it', async () => {
  const context = await chromium.newContext();
  const page = await context.newPage();
  const wasm: string[] = [];
  const workers: string[] = [];
  page.on('request', (r) => {
    if (r.url().endsWith('.wasm')) wasm.push(r.url());
  });
  page.on('worker', (w) => workers.push(w.url()));
  await page.goto(chromium.url() + '/');
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  expect(wasm).toHaveLength(1);
  expect(workers.some((url) => url.includes('crypto-module-worker'))).toBe(true);
  // The worker's reply is what the library was instantiated from.
  const reply = await page.evaluate(async () => {
    const early = (globalThis as Record<string, unknown>).__vexlorinCryptoModule as Promise<{ module?: unknown } | null>;
    const answer = await early;
    return answer?.module instanceof WebAssembly.Module;
  });
  expect(reply).toBe(true);
  await context.close();
});
