#!/usr/bin/env node
// One sync pass of the room model against the library's own processing of the
// same sync, with 1,000 and with 5,000 joined rooms, in Chromium against the
// test homeserver. For each size the account gets spaces with channels and
// categories, direct messages and plain rooms (a tenth of the channels are
// voice channels holding 1 to 5 call members, whose occupancy a pass
// recomputes where their call state can have changed); after the first sync, one room
// receives a message at a time, and the page times (a) the library from the
// /sync answer to its sync event and (b) the full pass that event starts.
// Reports medians, their ratio, and the growth from the small to the large
// account. Targets: pass <= library time; 5,000-room pass <= 6 x 1,000-room pass.
// usage: npx node bench/sync-pass.mjs [samples=25] [sizes=1000,5000]

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../testing/browser/harness.ts');
const { launchChromium, newContext } = await import('../testing/browser/browser.ts');
const { seedAccount } = await import('./seed-account.mjs');

const samplesWanted = Number(process.argv[2] ?? 25);
const sizes = (process.argv[3] ?? '1000,5000').split(',').map(Number);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(browser, siteUrl, total) {
  const hs = await startHomeserver({ maxSyncTimeoutMs: 30_000 });
  try {
    const t0 = Date.now();
    const { me, alice, channelIds } = seedAccount(hs, total);
    console.log(`  seeded ${total} rooms in ${Date.now() - t0} ms`);
    const context = await newContext(browser);
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('  [page]', e.message));
    await page.goto(siteUrl + '/');
    await page.waitForFunction(() => document.documentElement.dataset.harness === 'ready', undefined, { timeout: 30_000 });
    const session = { baseUrl: hs.url, userId: me.userId, accessToken: me.accessToken, deviceId: me.deviceId };
    const t1 = Date.now();
    await page.evaluate((s) => window.__syncHarness.startMeasured(s), session);
    await page.waitForFunction(() => window.__syncHarness.samples().length > 0, undefined, { timeout: 300_000, polling: 100 });
    console.log(`  first sync and pass in ${Date.now() - t1} ms`);

    const collected = [];
    for (let i = 0; i < samplesWanted; i++) {
      const before = await page.evaluate(() => window.__syncHarness.samples().length);
      hs.seed.message(channelIds[(i * 37) % channelIds.length], alice, `bench ${i}`);
      await page.waitForFunction((n) => window.__syncHarness.samples().length > n, before, { timeout: 60_000, polling: 20 });
      const all = await page.evaluate(() => window.__syncHarness.samples());
      collected.push(all[all.length - 1]);
    }
    await context.close();
    return {
      rooms: collected[0].rooms,
      passMs: median(collected.map((s) => s.passMs)),
      ownMs: median(collected.map((s) => s.passMs - s.titleMs)),
      titleMs: median(collected.map((s) => s.titleMs)),
      voiceMs: median(collected.map((s) => s.voiceMs)),
      libraryMs: median(collected.map((s) => s.libraryMs)),
    };
  } finally {
    await hs.stop();
  }
}

const site = await serveHarness('sync');
const chrome = await launchChromium();
try {
  const results = [];
  for (const total of sizes) {
    console.log(`${total} joined rooms:`);
    const r = await measure(chrome.browser, site.url, total);
    results.push({ total, ...r });
    console.log(`  medians of ${samplesWanted} passes over ${r.rooms} summaries:`);
    console.log(`    library processing of the sync  ${r.libraryMs.toFixed(2)} ms`);
    console.log(`    pass                            ${r.passMs.toFixed(2)} ms  (pass/library ${(r.passMs / r.libraryMs).toFixed(2)}, target <= 1)`);
    console.log(
      `    pass without the title write    ${r.ownMs.toFixed(2)} ms  (ratio ${(r.ownMs / r.libraryMs).toFixed(2)}; the browser took ${r.titleMs.toFixed(2)} ms for the title)`,
    );
    console.log(`    of the pass, voice occupancy    ${r.voiceMs.toFixed(2)} ms`);
  }
  if (results.length >= 2) {
    const [small, large] = [results[0], results[results.length - 1]];
    console.log(
      `pass ${large.total} / pass ${small.total}: ${(large.passMs / small.passMs).toFixed(2)} ` +
        `(target <= ${((large.total / small.total) * 1.2).toFixed(1)}, no worse than linear)`,
    );
  }
  const verdict = (ok) => (ok ? 'met' : 'NOT met');
  for (const r of results) console.log(`pass <= library processing at ${r.total} rooms: ${verdict(r.passMs <= r.libraryMs)}`);
  if (results.length >= 2) {
    const [small, large] = [results[0], results[results.length - 1]];
    const limit = (large.total / small.total) * 1.2;
    console.log(
      `pass at ${large.total} rooms <= ${limit.toFixed(1)} x pass at ${small.total} rooms: ${verdict(large.passMs <= limit * small.passMs)}`,
    );
  }
} finally {
  await chrome.close();
  await site.close();
}
