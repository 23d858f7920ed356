#!/usr/bin/env node
// The PDF viewer and the media browser against the test homeserver, signed in
// for real. Reports, each target on a line ending in "met" or "NOT met":
// - in Chromium, the PDF viewer opened on a 100-page PDF attachment and
//   closed again 30 times: the page's JS heap (after a forced collection) and
//   DOM nodes after the first and after the last closing; the last heap
//   <= 1.1x the first;
// - in Chromium, 20,000 media messages across 200 rooms: a fresh build and
//   filtering of the media browser's list next to mapping the same messages
//   from the library's events (the conversation's mapping): <= 0.5x;
// - in Chromium, the thumbnail requests that opening the dialog on those
//   20,000 items makes: only the tiles drawn near the visible part of the
//   list ask (<= the 60 tiles drawn at first);
// - in the desktop host under Xvfb (HTTPS homeserver, keyring on a private
//   bus), the same PDF viewer opened and closed 30 times in the real window:
//   the web process's RSS (and PSS) after the first and after the last
//   closing, the last RSS <= 1.1x the first; and the time from the press to
//   the first page, split into fetching the bytes, the worker's start and
//   parse, and drawing. WebKitGTK gives the page no way to force a
//   collection: each measured closing is followed by a fixed wait instead,
//   and JavaScriptCore's own full collections are counted from its log.
// usage: npx node bench/pdf-and-media-browser.mjs [rounds=30] [--skip-chromium] [--skip-host]
//        (after scripts/build.sh; the host half needs build/vexlorin-test-host)

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../testing/browser/harness.ts');
const { launchChromium, newContext } = await import('../testing/browser/browser.ts');
const { newUser, signIn } = await import('../testing/browser/login.ts');
const { seedStorage, waitForBoot } = await import('../testing/browser/page.ts');
const { makePdf } = await import('../testing/fixtures/pdf-fixtures.ts');
const { launchHost, makeHome } = await import('../testing/host/host.ts');
const { startSessionBus } = await import('../testing/host/secret-service.ts');
const { startXvfb } = await import('../testing/host/xvfb.ts');
const { descendants, gcLog, onLines, sampleTree } = await import('./support/process-tree.mjs');
const { pageHelpers, signInSteps } = await import('../testing/host/page-script.ts');

const args = process.argv.slice(2);
const ROUNDS = Number(args.find((a) => !a.startsWith('--')) ?? 30);
const SKIP_CHROMIUM = args.includes('--skip-chromium');
const SKIP_HOST = args.includes('--skip-host');
const ROOMS = 200;
const PER_ROOM = 100;
const PDF_PAGES = 100;
/** The host's page is left alone this long after a measured closing before its process is read. */
const SETTLE_MS = 10_000;
const WAIT = { timeout: 120_000, polling: 50 };
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const line = (name, ok, detail) => console.log(`${name}: ${detail} ${ok ? 'met' : 'NOT met'}`);
const mb = (bytes) => (bytes / 2 ** 20).toFixed(1);

/** A room with `members` where a sender has posted the PDF of PDF_PAGES pages as an attachment. */
function seedPdfRoom(hs, members) {
  const bob = hs.seed.user({ username: 'pdf-sender' }).userId;
  const room = hs.seed.room({ creator: bob, name: 'Papers', preset: 'public_chat', members });
  const pdf = makePdf(PDF_PAGES);
  const url = hs.seed.media({ data: Buffer.from(pdf), contentType: 'application/pdf', uploader: bob });
  const eventId = hs.seed.event({
    roomId: room,
    sender: bob,
    type: 'm.room.message',
    content: { msgtype: 'm.file', body: 'hundred.pdf', url, info: { mimetype: 'application/pdf', size: pdf.length } },
  });
  return { room, eventId };
}

async function chromiumHalf() {
  const hs = await startHomeserver({ maxSyncTimeoutMs: 1_000 });
  const site = await serveHarness('media-browser-bench');
  const chrome = await launchChromium();
  let failed = false;
  try {
    const user = newUser(hs);
    const { room, eventId } = seedPdfRoom(hs, [user.userId]);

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
    line(
      `PDF viewer heap after ${ROUNDS} openings <= 1.1x after the first`,
      last.heapMb <= first.heapMb * 1.1,
      `${(last.heapMb / first.heapMb).toFixed(3)}x`,
    );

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
  return !failed;
}

/** The PDF viewer in the desktop host's real window: the web process's memory across openings. */
async function hostHalf() {
  const [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 })]);
  const home = makeHome();
  const bus = await startSessionBus(home, { keyring: true });
  let host = null;
  try {
    const password = 'Bench-pass-1!';
    const me = hs.seed.user({ username: 'reader', password });
    // A third member, so the room is a channel of the channel list rather than a direct message.
    const carol = hs.seed.user({ username: 'carol' }).userId;
    const { room, eventId } = seedPdfRoom(hs, [me.userId, carol]);

    // The page opens the viewer, waits for page 1's text, turns to page 2 and
    // closes with Escape, ROUNDS times; after the first and the last closing
    // it waits SETTLE_MS, says so and holds still while the bench reads /proc.
    const script = `(async () => {
      ${pageHelpers(300_000)}
      const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
      try {
        ${signInSteps(hs.url, 'reader', password)}
        (await until('the room in the channel list', () => document.querySelector('[data-channel-id="${room}"] button'))).click();
        const preview = () => document.querySelector('[data-timeline] [data-event-id="${eventId}"] button[title="PDF Preview"]');
        await until('the PDF row', preview);
        // pdf.js's workers, counted as they are made and ended.
        const workers = { made: 0, ended: 0, madeAt: 0 };
        const Native = window.Worker;
        window.Worker = class extends Native {
          constructor(url, options) { super(url, options); workers.made++; workers.madeAt = performance.now(); }
          terminate() { workers.ended++; super.terminate(); }
        };
        const key = (k) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k }));
        const pageText = (n) => until('page ' + n, () => {
          const layer = document.querySelector('[data-pdf-page] .textLayer');
          return layer && layer.textContent.includes('Page ' + n + ' of ${PDF_PAGES}');
        }, 60000);
        const times = [];
        for (let round = 1; round <= ${ROUNDS}; round++) {
          const t = performance.now();
          preview().click();
          await until('the document', () => document.querySelector('[data-pdf-page]'), 60000);
          const loaded = performance.now();
          await pageText(1);
          times.push({ bytes: workers.madeAt - t, parsed: loaded - workers.madeAt, drawn: performance.now() - loaded, total: performance.now() - t });
          key('ArrowRight');
          await pageText(2);
          key('Escape');
          await until('the viewer to close', () => !document.querySelector('[data-pdf-viewer]'), 60000);
          await until('the worker to end', () => workers.ended === workers.made, 60000);
          if (round === 1 || round === ${ROUNDS}) {
            await sleep(${SETTLE_MS});
            report('closed', { round, dom: document.getElementsByTagName('*').length, canvases: document.getElementsByTagName('canvas').length });
            await sleep(2000);
          }
        }
        report('done', { times, workers: { made: workers.made, ended: workers.ended } });
      } catch (e) {
        report('failed', String((e && e.message) || e) + ' ' + document.body.innerText.slice(0, 300));
      }
    })();`;

    host = launchHost({
      binary: 'vexlorin-test-host',
      display: xvfb.display,
      home,
      page: '/login',
      env: { ...bus.env, SSL_CERT_FILE: hs.ca.caCertPath, JSC_logGC: '1' },
      script,
    });
    const gc = gcLog();
    onLines(host.proc, (l) => gc.line(l));
    const deadline = 120_000 + ROUNDS * 60_000;
    const failed = host.waitForReport('failed', deadline).then((e) => {
      throw new Error(`the page failed: ${JSON.stringify(e)}`);
    });
    failed.catch(() => {});
    const measure = async () => {
      const page = await Promise.race([host.waitForReport('closed', deadline), failed]);
      const tree = sampleTree(descendants(host.proc.pid));
      const web = tree.procs.filter((p) => p.role === 'web');
      if (!web.length) throw new Error('no web process below the host');
      const sum = (k) => web.reduce((s, p) => s + p[k], 0);
      return {
        ...page,
        pids: web.map((p) => p.pid),
        rss: sum('rss'),
        pss: sum('pss'),
        anon: sum('pssAnon'),
        jsHeap: gc.heap(),
        fulls: gc.fullCollections(),
      };
    };
    const first = await measure();
    const last = await measure();
    const done = await Promise.race([host.waitForReport('done', deadline), failed]);

    const t = (k) => median(done.times.map((x) => x[k]));
    console.log(
      `host PDF viewer: opened ${ROUNDS} times; ${done.workers.made} workers made, ${done.workers.ended} ended; ` +
        `press to page 1's text median ${t('total').toFixed(0)} ms (first ${done.times[0].total.toFixed(0)} ms): ` +
        `bytes fetched ${t('bytes').toFixed(0)} ms, worker started and document parsed ${t('parsed').toFixed(0)} ms, page drawn ${t('drawn').toFixed(0)} ms`,
    );
    console.log(
      `host: no forced collection (WebKitGTK gives the page none); waited ${SETTLE_MS / 1000} s after each measured closing; ` +
        `JavaScriptCore's full collections: ${first.fulls} by the first reading, ${last.fulls} by the last`,
    );
    for (const [name, m] of [
      ['after the first closing', first],
      ['after the last closing: ', last],
    ]) {
      console.log(
        `host ${name} web process (pid ${m.pids.join(', ')}) RSS ${mb(m.rss)} MB, PSS ${mb(m.pss)} MB (anonymous ${mb(m.anon)} MB), ` +
          `JS heap after the last full collection ${m.jsHeap === null ? '-' : mb(m.jsHeap) + ' MB'}, ${m.dom} elements, ${m.canvases} canvases`,
      );
    }
    line(
      `host web process RSS after ${ROUNDS} openings <= 1.1x after the first`,
      last.rss <= first.rss * 1.1,
      `${mb(first.rss)} MB -> ${mb(last.rss)} MB, ${(last.rss / first.rss).toFixed(3)}x (PSS ${(last.pss / first.pss).toFixed(3)}x)`,
    );
    return true;
  } catch (err) {
    console.error(String((err && err.stack) || err));
    if (host)
      console.error(
        host
          .output()
          .split('\n')
          .filter((l) => !l.includes('[GC<'))
          .join('\n')
          .slice(-3000),
      );
    return false;
  } finally {
    await host?.kill();
    await bus.stop();
    await xvfb.stop();
    await hs.stop();
    home.remove();
  }
}

let ok = true;
if (!SKIP_CHROMIUM) ok = (await chromiumHalf()) && ok;
if (!SKIP_HOST) ok = (await hostHalf()) && ok;
process.exit(ok ? 0 : 1);
