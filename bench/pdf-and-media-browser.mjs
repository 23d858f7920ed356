#!/usr/bin/env node
// The PDF viewer and the media browser in Chromium against the test
// homeserver, signed in for real. Reports, each target on a line ending in
// "met" or "NOT met":
// - the PDF viewer opened on a 100-page PDF attachment and closed again 30
//   times: the page's JS heap (after a forced collection) and DOM nodes after
//   the first and after the last closing; the last heap <= 1.1x the first;
// - 20,000 media messages across 200 rooms: a fresh build and filtering of
//   the media browser's list next to mapping the same messages from the
//   library's events (the conversation's mapping): <= 0.5x;
// - the thumbnail requests that opening the dialog on those 20,000 items
//   makes: only the tiles drawn near the visible part of the list ask
//   (<= the 60 tiles drawn at first).
// The host's web view is not measured by this script.
// usage: npx node bench/pdf-and-media-browser.mjs [rounds=30]

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../tests/browser/support/harness.ts');
const { launchChromium, newContext } = await import('../tests/browser/support/browser.ts');
const { newUser, signIn } = await import('../tests/browser/support/login.ts');
const { seedStorage, waitForBoot } = await import('../tests/browser/support/page.ts');
const { makePdf } = await import('../ui/media/test-support/pdf-fixtures.ts');

const ROUNDS = Number(process.argv[2] ?? 30);
const ROOMS = 200;
const PER_ROOM = 100;
const WAIT = { timeout: 120_000, polling: 50 };
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (name, ok, detail) => console.log(`${name}: ${detail} ${ok ? 'met' : 'NOT met'}`);

const hs = await startHomeserver({ maxSyncTimeoutMs: 1_000 });
const site = await serveHarness('media-browser-bench');
const chrome = await launchChromium();
let failed = false;
try {
  const user = newUser(hs);
  const bob = hs.seed.user({ username: 'pdf-sender' }).userId;
  const room = hs.seed.room({ creator: bob, name: 'Papers', preset: 'public_chat', members: [user.userId] });
  const pdf = makePdf(100);
  const url = hs.seed.media({ data: Buffer.from(pdf), contentType: 'application/pdf', uploader: bob });
  const eventId = hs.seed.event({
    roomId: room,
    sender: bob,
    type: 'm.room.message',
    content: { msgtype: 'm.file', body: 'hundred.pdf', url, info: { mimetype: 'application/pdf', size: pdf.length } },
  });

  const context = await newContext(chrome.browser);
  await seedStorage(context, { 'vexlorin-settings': { state: { language: 'en', onboardingCompleted: true }, version: 0 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page]', e.message));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(site.url + '/login');
  await waitForBoot(page);
  await signIn(page, hs.url, user);
  await page.waitForSelector('[data-layout="desktop"]', WAIT);
  await page.waitForFunction((id) => window.__conv.rooms().includes(id), room, WAIT);
  await page.evaluate((id) => window.__conv.loadAll(id), room);
  await page.evaluate((id) => window.__conv.selectRoom(id), room);
  const preview = page.locator(`[data-timeline] [data-event-id="${eventId}"] button[title="PDF Preview"]`);
  await preview.waitFor(WAIT);

  async function memory() {
    await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
    await cdp.send('HeapProfiler.collectGarbage');
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const get = (n) => metrics.find((m) => m.name === n)?.value ?? 0;
    return { heapMb: get('JSHeapUsedSize') / 2 ** 20, nodes: get('Nodes') };
  }

  const openTimes = [];
  let first = null;
  let last = null;
  for (let i = 0; i < ROUNDS; i++) {
    const t = Date.now();
    await preview.click();
    await page.locator('[data-pdf-page] .textLayer', { hasText: 'Page 1 of 100' }).waitFor(WAIT);
    openTimes.push(Date.now() - t);
    await page.keyboard.press('ArrowRight');
    await page.locator('[data-pdf-page] .textLayer', { hasText: 'Page 2 of 100' }).waitFor(WAIT);
    await page.keyboard.press('Escape');
    await page.locator('[data-pdf-viewer]').waitFor({ state: 'detached', ...WAIT });
    if (i === 0) first = await memory();
    if (i === ROUNDS - 1) last = await memory();
  }
  console.log(`PDF viewer: opened ${ROUNDS} times, median ${median(openTimes)} ms to the first page's text (first ${openTimes[0]} ms)`);
  console.log(`after the first closing: JS heap ${first.heapMb.toFixed(2)} MB, ${first.nodes} DOM nodes`);
  console.log(`after the last closing:  JS heap ${last.heapMb.toFixed(2)} MB, ${last.nodes} DOM nodes`);
  line('PDF viewer heap after 30 openings <= 1.1x after the first', last.heapMb <= first.heapMb * 1.1, `${(last.heapMb / first.heapMb).toFixed(3)}x`);

  // The media browser on 20,000 media messages across 200 rooms.
  const made = await page.evaluate(([r, n, s]) => window.__mbBench.makeLoad(r, n, s), [ROOMS, PER_ROOM, hs.serverName]);
  const mapTimes = [];
  for (let i = 0; i < 9; i++) mapTimes.push(await page.evaluate(() => window.__mbBench.mapAll()));
  await page.evaluate(() => window.__mbBench.storeAll());
  const buildTimes = [];
  let listed = 0;
  for (let i = 0; i < 9; i++) {
    const r = await page.evaluate((q) => window.__mbBench.buildAndFilter(q), i % 2 ? 'report 1' : 'clip');
    buildTimes.push(r.ms);
    listed = r.listed;
  }
  await page.evaluate(() => window.__mbBench.resetBrowser());
  const mapMs = median(mapTimes);
  const buildMs = median(buildTimes);
  console.log(
    `media browser: ${made} messages; mapping from library events median of 9 ${mapMs.toFixed(2)} ms; build and filter median of 9 ${buildMs.toFixed(2)} ms (last filter listed ${listed})`,
  );
  line('media browser build and filter <= 0.5x the mapping', buildMs <= mapMs * 0.5, `${(buildMs / mapMs).toFixed(3)}x`);

  const before = hs.requests.at(-1)?.seq ?? 0;
  await page.keyboard.press('Control+Shift+M');
  await page.locator('[data-media-grid]').waitFor(WAIT);
  await page.waitForTimeout(2_000);
  const thumbs = hs.requests.filter((r) => r.seq > before && r.path.includes('/thumbnail/')).length;
  const drawn = await page.$$eval('[data-media-grid] [data-media-item]', (els) => els.length);
  const total = await page.locator('[data-media-count]').innerText();
  console.log(`opening the dialog: ${thumbs} thumbnail requests, ${drawn} tiles drawn (${total})`);
  line('thumbnail requests on opening the dialog <= the 60 tiles drawn at first', thumbs <= 60, `${thumbs} requests`);
  await context.close();
} catch (err) {
  failed = true;
  console.error(err);
} finally {
  await chrome.close();
  await site.close();
  await hs.stop();
}
process.exit(failed ? 1 : 0);
