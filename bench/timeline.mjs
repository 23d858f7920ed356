#!/usr/bin/env node
// The conversation timeline in Chromium against the test homeserver, signed in
// for real: two rooms of 10,000 messages (with edits and reactions) paged back
// 30 at a time from the top of the view, two rooms of 200 messages for
// comparison, live messages and room switches. Reports, each target on a line
// ending in "met" or "NOT met":
// - our update per page (from our rebuild of the list to the drawn timeline)
//   next to the library's processing of that page (from the /messages answer
//   to the start of our rebuild): <= 1x, at about 1,000 and at 10,000 loaded,
//   and ours at 10,000 <= 2x ours at 1,000;
// - a live message with 10,000 loaded next to the library's processing of
//   that sync (from the /sync answer to its sync announcement): <= 1x;
// - a switch between the big rooms next to one between the small rooms: <= 2x;
// - JS heap and DOM nodes at first open (200 rows), at the top and after
//   switching away and back: the last heap within 1.2x of the first, DOM
//   nodes per row constant.
// usage: npx node bench/timeline.mjs [messages=10000]

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../testing/browser/harness.ts');
const { launchChromium, newContext } = await import('../testing/browser/browser.ts');
const { signIn } = await import('../testing/browser/login.ts');

const BIG = Number(process.argv[2] ?? 10_000);
const SMALL = 200;
const median = (xs) => (xs.length ? [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)] : NaN);
const verdict = (ok) => (ok ? 'met' : 'NOT met');
const ms = (x) => `${x.toFixed(2)} ms`;

/** A room of `count` messages by Alice; every 20th is edited, every 10th gets a reaction. */
function seedRoom(hs, name, me, alice, count) {
  const room = hs.seed.room({ creator: alice, name, preset: 'public_chat', members: [me] });
  for (let i = 1; i <= count; i++) {
    const id = hs.seed.message(room, alice, `${name} message ${i}`);
    if (i % 20 === 0) {
      hs.seed.event({
        roomId: room,
        sender: alice,
        type: 'm.room.message',
        content: {
          msgtype: 'm.text',
          body: `* ${name} message ${i} (edited)`,
          'm.new_content': { msgtype: 'm.text', body: `${name} message ${i} (edited)` },
          'm.relates_to': { rel_type: 'm.replace', event_id: id },
        },
      });
    }
    if (i % 10 === 0) {
      hs.seed.event({
        roomId: room,
        sender: alice,
        type: 'm.reaction',
        content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: id, key: '👍' } },
      });
    }
  }
  return room;
}

const hs = await startHomeserver({ maxSyncTimeoutMs: 5_000, lifetimeMs: 60 * 60_000 });
const site = await serveHarness('timeline-bench');
const chrome = await launchChromium();
try {
  const me = hs.seed.user({ username: 'reader', password: 'Reader-pass-1!' });
  const alice = hs.seed.user({ username: 'alice' }).userId;
  const t0 = Date.now();
  const bigA = seedRoom(hs, 'Big A', me.userId, alice, BIG);
  const bigB = seedRoom(hs, 'Big B', me.userId, alice, BIG);
  const smallA = seedRoom(hs, 'Small A', me.userId, alice, SMALL);
  const smallB = seedRoom(hs, 'Small B', me.userId, alice, SMALL);
  console.log(`seeded 2 rooms of ${BIG} and 2 of ${SMALL} messages in ${Date.now() - t0} ms`);

  const context = await newContext(chrome.browser);
  await context.addInitScript(() => {
    if (sessionStorage.getItem('seeded')) return;
    sessionStorage.setItem('seeded', '1');
    localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('[page]', e.message));
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  await page.goto(site.url + '/login');
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true');
  await signIn(page, hs.url, { name: 'reader', password: 'Reader-pass-1!' });
  await page.waitForSelector('[data-layout="desktop"]', { timeout: 60_000 });
  for (const id of [bigA, bigB, smallA, smallB]) {
    await page.waitForFunction((r) => window.__conv.rooms().includes(r), id, { timeout: 60_000 });
  }
  await page.evaluate(() => window.__bench.listen());

  const take = () => page.evaluate(() => window.__bench.take());
  const rows = () => page.$$eval('[data-timeline] [data-event-id]', (els) => els.length);

  async function memory() {
    await cdp.send('HeapProfiler.collectGarbage');
    const { metrics } = await cdp.send('Performance.getMetrics');
    const get = (n) => metrics.find((m) => m.name === n)?.value ?? 0;
    const timelineNodes = await page.evaluate(() => document.querySelector('[data-timeline]')?.getElementsByTagName('*').length ?? 0);
    const n = await rows();
    return { heapMb: get('JSHeapUsedSize') / 2 ** 20, nodes: get('Nodes'), rows: n, nodesPerRow: n ? timelineNodes / n : 0 };
  }

  /** Selects a room; the time from the selection to its first drawn rows. */
  async function open(roomId) {
    await take();
    const start = await page.evaluate((r) => {
      const t = window.__bench.now();
      window.__conv.selectRoom(r);
      return t;
    }, roomId);
    await page.waitForFunction((r) => document.querySelectorAll(`[data-timeline="${r}"] [data-event-id]`).length > 0, roomId);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const { marks } = await take();
    const commit = marks.find((m) => m.name === 'vexlorin.timeline.commit' && m.detail.roomId === roomId && m.detail.rows > 0 && m.at >= start);
    return commit.at - start;
  }

  /** Scrolls the view to its top once and waits until it has settled; false when nothing is left to load. */
  async function toTop() {
    return page.evaluate(async () => {
      const pane = document.querySelector('[data-timeline]');
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      if (pane.scrollTop === 0) {
        pane.scrollTop = 1;
        await frame();
      }
      const scrolled = new Promise((r) => pane.addEventListener('scroll', r, { once: true }));
      pane.scrollTop = 0;
      await Promise.race([scrolled, new Promise((r) => setTimeout(r, 500))]);
      await frame();
      const end = Date.now() + 30_000;
      while (pane.innerText.includes('Loading older messages...') && Date.now() < end) await new Promise((r) => setTimeout(r, 5));
      await frame();
      return true;
    });
  }

  /** Pages the open room back to its creation; per-page samples of ours and the library's time. */
  async function pageToTop(roomId) {
    const samples = [];
    await take();
    for (;;) {
      const before = await page.evaluate((r) => window.__bench.listLength(r), roomId);
      const hidden = await page.$('[data-show-older]');
      if (before.atStart && !hidden) break;
      await toTop();
      const { marks, answers } = await take();
      const answer = answers.filter((a) => a.kind === 'messages').at(-1);
      if (!answer) continue;
      const rebuild = marks.find((m) => m.name === 'vexlorin.list.rebuild' && m.detail.roomId === roomId && m.at >= answer.at);
      const commit = rebuild && marks.find((m) => m.name === 'vexlorin.timeline.commit' && m.at >= rebuild.at);
      if (!rebuild || !commit) continue;
      const after = await page.evaluate((r) => window.__conv.messages(r).length, roomId);
      samples.push({ loaded: after, library: rebuild.at - answer.at, ours: commit.at - rebuild.at });
    }
    return samples;
  }

  for (const r of [smallA, smallB]) await page.evaluate((id) => window.__conv.loadAll(id), r);

  // First open of a big room with 200 rows (every 20th message event is an edit, not a row).
  await page.evaluate(([id, n]) => window.__conv.loadMessages(id, n), [bigA, 211]);
  await open(bigA);
  const first = await memory();

  const t1 = Date.now();
  const pagesA = await pageToTop(bigA);
  const top = await memory();
  console.log(`paged Big A to its top in ${((Date.now() - t1) / 1000).toFixed(1)} s: ${pagesA.length} pages, ${top.rows} rows`);

  // Live messages with everything loaded.
  const live = [];
  for (let i = 0; i < 15; i++) {
    await take();
    const before = await page.evaluate((r) => window.__conv.messages(r).length, bigA);
    hs.seed.message(bigA, alice, `live ${i}`);
    await page.waitForFunction(([r, n]) => window.__conv.messages(r).length > n, [bigA, before]);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
    const { marks, answers, syncs } = await take();
    const answer = answers.filter((a) => a.kind === 'sync').at(-1);
    const sync = answer && syncs.find((s) => s >= answer.at);
    const rebuild = answer && marks.find((m) => m.name === 'vexlorin.list.rebuild' && m.detail.roomId === bigA && m.at >= answer.at);
    const commit = rebuild && marks.find((m) => m.name === 'vexlorin.timeline.commit' && m.at >= rebuild.at);
    if (sync && commit) live.push({ library: sync - answer.at, ours: commit.at - rebuild.at });
  }

  await open(bigB);
  const pagesB = await pageToTop(bigB);

  // Switches, each room drawn once before: between the big rooms, fully
  // loaded, then between the small ones, each holding its 200 messages.
  const switches = async (a, b) => {
    await open(a);
    await open(b);
    const times = [];
    for (let i = 0; i < 6; i++) times.push(await open(i % 2 ? b : a));
    return times;
  };
  const bigSwitches = await switches(bigA, bigB);
  await open(bigA);
  const back = await memory();
  const smallSwitches = await switches(smallA, smallB);

  // ---- report -------------------------------------------------------------------
  const pages = [...pagesA, ...pagesB];
  const near = (n, span) => pages.filter((p) => Math.abs(p.loaded - n) <= span);
  const at1k = near(1_000, 300);
  const at10k = pages.filter((p) => p.loaded >= BIG * 0.9);
  const m1 = { ours: median(at1k.map((p) => p.ours)), library: median(at1k.map((p) => p.library)) };
  const m10 = { ours: median(at10k.map((p) => p.ours)), library: median(at10k.map((p) => p.library)) };
  const mLive = { ours: median(live.map((p) => p.ours)), library: median(live.map((p) => p.library)) };
  const sw = { big: median(bigSwitches), small: median(smallSwitches) };

  console.log(`pages: ${pages.length}; at about 1,000 loaded (${at1k.length} pages), at ${BIG * 0.9}+ loaded (${at10k.length} pages)`);
  console.log(
    `page at 1,000 loaded: ours ${ms(m1.ours)}, library ${ms(m1.library)}, ratio ${(m1.ours / m1.library).toFixed(2)} (<= 1): ${verdict(m1.ours <= m1.library)}`,
  );
  console.log(
    `page at ${BIG} loaded: ours ${ms(m10.ours)}, library ${ms(m10.library)}, ratio ${(m10.ours / m10.library).toFixed(2)} (<= 1): ${verdict(m10.ours <= m10.library)}`,
  );
  console.log(`page at ${BIG} vs at 1,000 loaded: ${(m10.ours / m1.ours).toFixed(2)}x (<= 2): ${verdict(m10.ours <= 2 * m1.ours)}`);
  console.log(
    `live message with ${BIG} loaded: ours ${ms(mLive.ours)}, library ${ms(mLive.library)}, ratio ${(mLive.ours / mLive.library).toFixed(2)} (<= 1): ${verdict(mLive.ours <= mLive.library)}`,
  );
  console.log(
    `switch between big rooms ${ms(sw.big)} vs small rooms ${ms(sw.small)}: ${(sw.big / sw.small).toFixed(2)}x (<= 2): ${verdict(sw.big <= 2 * sw.small)}`,
  );
  for (const [name, m] of [
    ['first open', first],
    ['at the top', top],
    ['switched away and back', back],
  ]) {
    console.log(
      `  ${name}: JS heap ${m.heapMb.toFixed(1)} MB, ${m.nodes} DOM nodes, ${m.rows} rows, ${m.nodesPerRow.toFixed(1)} timeline nodes per row`,
    );
  }
  console.log(
    `heap switched back vs first open: ${(back.heapMb / first.heapMb).toFixed(2)}x (<= 1.2): ${verdict(back.heapMb <= 1.2 * first.heapMb)}`,
  );
  const perRow = [first, top, back].map((m) => m.nodesPerRow);
  const constant = Math.max(...perRow) - Math.min(...perRow) <= 0.5;
  console.log(`DOM nodes per row ${perRow.map((x) => x.toFixed(1)).join(' / ')} (constant): ${verdict(constant)}`);
} finally {
  await chrome.close();
  await site.close();
  await hs.stop();
}
