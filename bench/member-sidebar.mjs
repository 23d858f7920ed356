#!/usr/bin/env node
// The member list against the library's own processing of the member list,
// with 1,000 and with 10,000 joined members, in Chromium against the test
// homeserver, signed in for real with the member list shown. For each size:
// the library reading the room's member events into a room state; our first
// show (`loadRoomMembers` and the render that follows, into a member sidebar
// drawn anew, as when a room is opened); a refresh, as after a
// room rebuild, with no change and with one changed level; and the rows in the
// page. Medians of the samples.
// Targets: first show <= 0.5x the library; a refresh <= 0.25x of it; rows in
// the page the same for both sizes; ours at 10,000 <= 12x ours at 1,000.
// usage: npx node bench/member-sidebar.mjs [samples=9] [sizes=1000,10000]

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../testing/browser/harness.ts');
const { launchChromium, newContext } = await import('../testing/browser/browser.ts');

const samples = Number(process.argv[2] ?? 9);
const sizes = (process.argv[3] ?? '1000,10000').split(',').map(Number);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const WAIT = { timeout: 300_000, polling: 100 };
const verdict = (ok) => (ok ? 'met' : 'NOT met');

async function measure(browser, siteUrl, members) {
  const hs = await startHomeserver({ maxSyncTimeoutMs: 5_000 });
  try {
    const seed = hs.seed;
    const me = seed.user({ username: 'me', password: 'Correct-horse-1' });
    const ids = [];
    for (let i = 0; i < members; i++) ids.push(seed.user({ username: `m${i}` }).userId);
    const room = seed.room({ creator: me.userId, name: 'crowd', preset: 'public_chat', members: ids });
    const context = await newContext(browser);
    await context.addInitScript(() => {
      localStorage.setItem('vexlorin-settings', JSON.stringify({ state: { language: 'en', onboardingCompleted: true }, version: 0 }));
    });
    const page = await context.newPage();
    page.on('pageerror', (e) => console.error('  [page]', e.message));
    await page.goto(siteUrl + '/login');
    await page.waitForFunction(() => document.documentElement.dataset.booted === 'true', undefined, WAIT);
    await page.fill('input[name="homeserver"]', hs.url);
    await page.fill('input[name="username"]', 'me');
    await page.fill('input[name="password"]', 'Correct-horse-1');
    await page.click('button[type="submit"]');
    await page.waitForSelector('[data-layout="desktop"]', WAIT);
    await page.waitForFunction((id) => window.__nav.rooms().includes(id), room, WAIT);
    await page.evaluate((id) => {
      window.__nav.showMembers();
      window.__nav.selectRoom(id);
    }, room);
    await page.waitForFunction((n) => window.__nav.members(window.__nav.selectedRoom()) === n, members + 1, WAIT);

    const library = [];
    const first = [];
    const same = [];
    const changed = [];
    let rows = 0;
    const users = { [me.userId]: 100 };
    for (let i = 0; i < samples; i++) {
      library.push(await page.evaluate((id) => window.__nav.bench.library(id), room));
      // A first show: no list yet, then loaded and drawn.
      await page.evaluate((id) => window.__nav.bench.forget(id), room);
      await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
      const f = await page.evaluate((id) => window.__nav.bench.load(id), room);
      first.push(f.total);
      rows = f.rows;
      same.push((await page.evaluate((id) => window.__nav.bench.load(id), room)).total);
      const level = 10 + (i % 5);
      users[ids[i]] = level;
      seed.state(room, me.userId, 'm.room.power_levels', { users: { ...users } });
      await page.waitForFunction(([id, user, lv]) => window.__nav.levelOf(id, user) === lv, [room, ids[i], level], WAIT);
      changed.push((await page.evaluate((id) => window.__nav.bench.load(id), room)).total);
    }
    await context.close();
    return { library: median(library), first: median(first), same: median(same), changed: median(changed), rows };
  } finally {
    await hs.stop();
  }
}

const site = await serveHarness('navigation');
const chrome = await launchChromium();
try {
  const results = [];
  for (const n of sizes) {
    console.log(`${n} joined members:`);
    const r = await measure(chrome.browser, site.url, n);
    results.push({ n, ...r });
    console.log(`  library processing of the member list  ${r.library.toFixed(2)} ms`);
    console.log(`  first show (load and render)           ${r.first.toFixed(2)} ms  (${(r.first / r.library).toFixed(2)}x)`);
    console.log(`  refresh, no change                     ${r.same.toFixed(2)} ms  (${(r.same / r.library).toFixed(2)}x)`);
    console.log(`  refresh, one changed level             ${r.changed.toFixed(2)} ms  (${(r.changed / r.library).toFixed(2)}x)`);
    console.log(`  rows in the page                       ${r.rows}`);
    console.log(`first show <= 0.5x the library at ${n}: ${verdict(r.first <= 0.5 * r.library)}`);
    console.log(`refresh <= 0.25x the library at ${n}: ${verdict(Math.max(r.same, r.changed) <= 0.25 * r.library)}`);
  }
  if (results.length >= 2) {
    const [small, large] = [results[0], results[results.length - 1]];
    console.log(`rows in the page independent of the member count (${small.rows} and ${large.rows}): ${verdict(small.rows === large.rows)}`);
    const growth = large.first / small.first;
    console.log(`first show at ${large.n} <= 12x at ${small.n} (${growth.toFixed(2)}x): ${verdict(growth <= 12)}`);
  }
} finally {
  await chrome.close();
  await site.close();
}
