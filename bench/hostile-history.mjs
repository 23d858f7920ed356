#!/usr/bin/env node
// The history of a room of hostile messages (the corpus of hostile-render,
// `copies` times over) scrolled to its start in Chromium, signed in for real
// on the test homeserver: the pane is put at its top again and again, so
// that the window widens and older history is paged in, until the room's
// first message is drawn. Reported: the page's long tasks meanwhile (the
// longest, their number and sum, from the page's long-task entries) and the
// time it took; for scale, the rows that cost most to lay out again once all
// are drawn. Target: no task longer than 200 ms.
//
// usage: npx node bench/hostile-history.mjs [copies=3]

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../testing/browser/harness.ts');
const { launchChromium, newContext } = await import('../testing/browser/browser.ts');
const { hostileMessages, LONG_NAME } = await import('./support/hostile-corpus.mjs');

const TARGET_MS = 200;
const copies = Math.max(1, Number(process.argv[2]) || 3);
const WAIT = { timeout: 300_000, polling: 100 };
const password = 'Correct-horse-1';

const hs = await startHomeserver({ maxSyncTimeoutMs: 2_000 });
const site = await serveHarness('conversation');
const { browser } = await launchChromium();
let status = 1;
try {
  hs.seed.user({ username: 'reader', password });
  const senders = {
    mallory: hs.seed.user({ username: 'mallory' }).userId,
    named: hs.seed.user({ username: 'longname', displayname: LONG_NAME }).userId,
  };
  const messages = hostileMessages(hs.serverName);
  const room = hs.seed.room({ creator: senders.mallory, name: 'Hostile', preset: 'public_chat', members: ['@reader:localhost', senders.named] });
  const names = new Map();
  let first = null;
  for (let c = 0; c < copies; c++) {
    for (const [name, content, sender, , reactions = 0] of messages) {
      const id = hs.seed.event({ roomId: room, sender: senders[sender], type: 'm.room.message', content });
      first ??= id;
      names.set(id, name);
      for (let i = 0; i < reactions; i++) {
        const key = String.fromCodePoint(0x1f400 + i);
        const relation = { rel_type: 'm.annotation', event_id: id, key };
        hs.seed.event({ roomId: room, sender: senders.mallory, type: 'm.reaction', content: { 'm.relates_to': relation } });
      }
    }
  }

  const context = await newContext(browser);
  await context.addInitScript(() => {
    localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
  });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('  [page]', e.message));
  await page.goto(site.url + '/login');
  await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', undefined, WAIT);
  await page.fill('input[name="homeserver"]', hs.url);
  await page.fill('input[name="username"]', 'reader');
  await page.fill('input[name="password"]', password);
  await page.click('button[type="submit"]');
  await page.waitForSelector('[data-layout="desktop"]', WAIT);
  await page.waitForFunction((id) => window.__conv.rooms().includes(id), room, WAIT);
  await page.evaluate(() => {
    window.__longTasks = [];
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.__longTasks.push([e.startTime, e.duration]);
    }).observe({ type: 'longtask' });
  });
  await page.evaluate((id) => window.__conv.selectRoom(id), room);
  await page.waitForSelector(`[data-timeline="${room}"] [data-event-id]`, WAIT);
  await page.waitForTimeout(2_000);

  // To the start: the pane at its top, until the first message's row is drawn there.
  const start = await page.evaluate(() => performance.now());
  let reached = false;
  for (let i = 0; i < 500 && !reached; i++) {
    reached = await page.evaluate(
      async ([id, firstId]) => {
        const pane = document.querySelector(`[data-timeline="${id}"]`);
        pane.scrollTop = 0;
        await new Promise((r) => setTimeout(r, 300));
        return !!pane.querySelector(`[data-event-id="${CSS.escape(firstId)}"]`) && pane.scrollTop < 5;
      },
      [room, first],
    );
  }
  await page.waitForTimeout(1_000);
  const took = (await page.evaluate(() => performance.now())) - start;
  const tasks = (await page.evaluate((t) => window.__longTasks.filter(([s]) => s >= t).map(([, d]) => d), start)).sort((a, b) => b - a);
  const drawn = await page.evaluate((id) => document.querySelectorAll(`[data-timeline="${id}"] [data-event-id]`).length, room);

  // For scale: each row laid out again (taken out of the layout and put back), the longest of three.
  const rows = await page.evaluate((id) => {
    const out = [];
    for (const row of document.querySelectorAll(`[data-timeline="${id}"] [data-event-id]`)) {
      let layout = 0;
      for (let i = 0; i < 3; i++) {
        row.style.display = 'none';
        void row.offsetHeight;
        const t = performance.now();
        row.style.display = '';
        void row.offsetHeight;
        layout = Math.max(layout, performance.now() - t);
      }
      out.push([row.getAttribute('data-event-id'), layout, row.getBoundingClientRect().height]);
    }
    return out;
  }, room);
  rows.sort((a, b) => b[1] - a[1]);
  console.log(`rows that cost most to lay out again (ms, height in px), of ${drawn} drawn:`);
  for (const [id, ms, height] of rows.slice(0, 10))
    console.log(`  ${ms.toFixed(1).padStart(6)}  ${String(Math.round(height)).padStart(6)}  ${names.get(id) ?? id}`);

  console.log(
    `${messages.length * copies} hostile messages scrolled to the start: ${reached ? 'reached' : 'NOT reached'} in ${(took / 1000).toFixed(1)} s; long tasks: ${tasks.length}, together ${tasks.reduce((a, b) => a + b, 0).toFixed(0)} ms`,
  );
  const longest = tasks[0] ?? 0;
  console.log(
    `longest task while scrolling the hostile room's history to its start: ${longest.toFixed(0)} ms (target ≤ ${TARGET_MS} ms) ${reached && longest <= TARGET_MS ? 'met' : 'NOT met'}`,
  );
  await context.close();
  status = 0;
} catch (err) {
  console.error(String((err && err.message) || err));
} finally {
  await browser.close();
  await site.close();
  await hs.stop();
}
process.exit(status);
