#!/usr/bin/env node
// The quick switcher with the 5,000-room account of the sync benchmark, in
// Chromium against the test homeserver, signed in for real. With the switcher
// open, each keystroke is timed in the page from the key press to the frame
// that shows the changed rows, beside the frame interval that
// requestAnimationFrame measures in the same page; and the switcher's result
// computation is timed beside a naive filter-and-sort over the same summaries.
// Targets: median keystroke-to-rows <= 1 frame interval; computation <= 2x naive.
// usage: npx node bench/quick-switcher.mjs [rooms=5000] [rounds=4]

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../testing/browser/harness.ts');
const { launchChromium, newContext } = await import('../testing/browser/browser.ts');
const { seedStorage, waitForBoot } = await import('../testing/browser/page.ts');
const { signIn } = await import('../testing/browser/login.ts');
const { seedAccount } = await import('./seed-account.mjs');

const total = Number(process.argv[2] ?? 5000);
const rounds = Number(process.argv[3] ?? 4);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const verdict = (ok) => (ok ? 'met' : 'NOT met');
const QUERIES = ['channel 12', 'space', 'localhost', 'x', 'channel 4999', '', 'topic'];

const hs = await startHomeserver({ maxSyncTimeoutMs: 30_000, lifetimeMs: 60 * 60_000 });
const site = await serveHarness('conversation');
const chrome = await launchChromium();
try {
  const t0 = Date.now();
  const { me } = seedAccount(hs, total);
  console.log(`seeded ${total} rooms in ${Date.now() - t0} ms`);
  const context = await newContext(chrome.browser);
  await seedStorage(context, { 'vexlorin-settings': { state: { language: 'en', onboardingCompleted: true }, version: 0 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('  [page]', e.message));
  await page.goto(site.url + '/login');
  await waitForBoot(page);
  await signIn(page, hs.url, { name: 'me', password: me.password });
  await page.waitForSelector('[data-layout="desktop"]', { timeout: 300_000 });
  await page.waitForFunction((n) => window.__conv.rooms().length >= n, total, { timeout: 300_000, polling: 500 });
  console.log(`signed in with ${await page.evaluate(() => window.__conv.rooms().length)} rooms`);

  // The frame interval in this page.
  const frameMs = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const stamps = [];
        const step = (t) => {
          stamps.push(t);
          if (stamps.length < 121) requestAnimationFrame(step);
          else {
            const d = stamps
              .slice(1)
              .map((x, i) => x - stamps[i])
              .sort((a, b) => a - b);
            resolve(d[Math.floor(d.length / 2)]);
          }
        };
        requestAnimationFrame(step);
      }),
  );

  // Keystrokes with the switcher open.
  await page.keyboard.press('Control+k');
  await page.waitForSelector('[data-quick-switcher-input]');
  await page.evaluate(() => {
    const input = document.querySelector('[data-quick-switcher-input]');
    const list = input.closest('[role="dialog"]');
    const w = (window.__qsBench = { samples: [], pressed: null });
    input.addEventListener('keydown', () => (w.pressed = performance.now()), true);
    new MutationObserver(() => {
      const start = w.pressed;
      if (start === null) return;
      w.pressed = null;
      requestAnimationFrame(() => w.samples.push(performance.now() - start));
    }).observe(list, { childList: true, subtree: true, characterData: true, attributes: true });
  });
  const text = 'channel 1234';
  for (let r = 0; r < rounds; r++) {
    for (const ch of text) {
      await page.keyboard.type(ch);
      await page.waitForTimeout(60);
    }
    for (let i = 0; i < text.length; i++) {
      await page.keyboard.press('Backspace');
      await page.waitForTimeout(60);
    }
  }
  const samples = await page.evaluate(() => window.__qsBench.samples);

  // The result computation beside a naive filter-and-sort.
  const compute = await page.evaluate((queries) => {
    const summaries = window.__conv.summaries();
    const naive = (q) =>
      summaries
        .filter(
          (r) =>
            !r.isSpace &&
            r.membership === 'join' &&
            (r.name.toLowerCase().includes(q.toLowerCase()) || r.roomId.toLowerCase().includes(q.toLowerCase())),
        )
        .sort((a, b) => b.lastMessageTs - a.lastMessageTs)
        .slice(0, 15);
    const time = (f) => {
      for (const q of queries) f(q); // warm up
      const runs = [];
      for (let i = 0; i < 30; i++) {
        const t = performance.now();
        for (const q of queries) f(q);
        runs.push(performance.now() - t);
      }
      return runs.sort((a, b) => a - b)[15];
    };
    return { rooms: summaries.length, ours: time((q) => window.__conv.switcherResults(q)), naive: time(naive) };
  }, QUERIES);

  const keyMs = median(samples);
  console.log(`frame interval (median of 120)             ${frameMs.toFixed(2)} ms`);
  console.log(`keystroke to rows (median of ${samples.length})          ${keyMs.toFixed(2)} ms`);
  console.log(
    `results over ${compute.rooms} summaries, ${QUERIES.length} queries: ours ${compute.ours.toFixed(2)} ms, naive ${compute.naive.toFixed(2)} ms`,
  );
  console.log(`keystroke to rows <= 1 frame interval: ${(keyMs / frameMs).toFixed(2)} frames ${verdict(keyMs <= frameMs)}`);
  console.log(`computation <= 2x naive filter: ${(compute.ours / compute.naive).toFixed(2)}x ${verdict(compute.ours <= 2 * compute.naive)}`);
  await context.close();
} finally {
  await chrome.close();
  await site.close();
  await hs.stop();
}
