#!/usr/bin/env node
// The media loader in Chromium against the test homeserver, signed in for
// real on the page with the media harness:
//   - a room of images of 5x a small byte budget, scrolled through: the cached
//     bytes stay within the budget, and sign-out empties the cache; the
//     memory of Chromium's processes (proportional set size from /proc) stays
//     within the baseline + 1.5x the budget, and comes back to within 1.1x of
//     the baseline after sign-out;
//   - the loader's fetch and decryption of a 50 MB encrypted file next to the
//     page's own fetch plus WebCrypto decryption of the same file (<= 1.3x);
//   - the 200-row window of worst-case 64 KiB messages (emoji, mentions,
//     shortcodes, nesting) next to 200 plain 64 KiB texts (<= 10x).
// usage: npx node bench/media.mjs [runs=3]

import '../testing/homeserver/node-ts-hooks.mjs';
import { randomBytes } from 'node:crypto';
import { readdirSync, readFileSync } from 'node:fs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { serveHarness } = await import('../testing/browser/harness.ts');
const { launchChromium, newContext } = await import('../testing/browser/browser.ts');
const { newUser, signIn } = await import('../testing/browser/login.ts');
const { seedStorage, waitForBoot } = await import('../testing/browser/page.ts');
const { encodeImage } = await import('../testing/homeserver/thumbnail.ts');
const { encryptAttachment } = await import('../testing/fixtures/decrypt-cases.ts');

const runs = Number(process.argv[2] ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const BUDGET = 32 * 1024 * 1024;
const WAIT = { timeout: 120_000, polling: 50 };
const line = (name, ok, detail) => console.log(`${name}: ${detail} ${ok ? 'met' : 'NOT met'}`);

/** Process id → parent id, of every process /proc shows. */
function parents() {
  const out = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold blanks and parentheses: the fields follow its last ")".
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out.set(Number(name), Number(fields[1]));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

/** The proportional set size of one process in bytes (its resident size when that is unreadable). */
function pssOf(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    if (m) return Number(m[1]) * 1024;
  } catch {
    // fall through
  }
  try {
    const m = /^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) * 1024 : 0;
  } catch {
    return 0;
  }
}

/** The memory of the browser this script started: every Chromium process below this one. */
function chromiumBytes() {
  const ppid = parents();
  let total = 0;
  for (const [pid] of ppid) {
    let up = ppid.get(pid);
    while (up !== undefined && up !== process.pid && up > 1) up = ppid.get(up);
    if (up !== process.pid) continue;
    let cmd;
    try {
      cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
    } catch {
      continue;
    }
    if (cmd.includes('chrom')) total += pssOf(pid);
  }
  return total;
}
const mib = (b) => `${(b / 1048576).toFixed(1)} MiB`;

const hs = await startHomeserver({ maxSyncTimeoutMs: 1_000 });
const site = await serveHarness('media');
const chrome = await launchChromium();
try {
  const user = newUser(hs);
  const bob = hs.seed.user({ username: 'bench-bob' }).userId;
  const send = (roomId, content) => hs.seed.event({ roomId, sender: bob, type: 'm.room.message', content });

  // Images: about 2 MB each, 5x the budget in all.
  const images = hs.seed.room({ creator: bob, name: 'Images', preset: 'public_chat', members: [user.userId] });
  const side = 720;
  const count = Math.ceil((5 * BUDGET) / (side * side * 4));
  for (let i = 0; i < count; i++) {
    // Noise, so the PNG keeps about its raw size.
    const data = randomBytes(side * side * 4);
    const url = hs.seed.media({ data: encodeImage('image/png', { width: side, height: side, data }), contentType: 'image/png', uploader: bob });
    send(images, { msgtype: 'm.image', body: `picture ${i}.png`, url, info: { mimetype: 'image/png' } });
  }

  // One 50 MB encrypted file.
  const big = new Uint8Array(50 * 1000 * 1000).map((_, i) => (i * 31) & 255);
  const enc = await encryptAttachment(big);
  const bigUrl = hs.seed.media({ data: Buffer.from(enc.data), contentType: 'application/octet-stream', uploader: bob });

  // 200 worst-case and 200 plain bodies of 64 KiB.
  const worst = hs.seed.room({ creator: bob, name: 'Worst', preset: 'public_chat', members: [user.userId] });
  const plain = hs.seed.room({ creator: bob, name: 'Plain', preset: 'public_chat', members: [user.userId] });
  const kinds = ['😀'.repeat(16_384), '@someone:example.org '.repeat(3_120), ':blob: '.repeat(9_362), '>'.repeat(65_000) + ' deep'];
  for (let i = 0; i < 200; i++) {
    send(worst, { msgtype: 'm.text', body: kinds[i % kinds.length] });
    send(plain, { msgtype: 'm.text', body: 'a'.repeat(65_536) });
  }

  const context = await newContext(chrome.browser);
  await seedStorage(context, { 'vexlorin-settings': { state: { language: 'en', onboardingCompleted: true }, version: 0 } });
  const page = await context.newPage();
  page.on('pageerror', (e) => console.error('  [page]', e.message));
  await page.goto(site.url + '/login');
  await waitForBoot(page);
  await signIn(page, hs.url, user);
  await page.waitForSelector('[data-layout="desktop"]', { timeout: 60_000 });
  for (const room of [images, worst, plain]) {
    await page.waitForFunction((id) => window.__conv.rooms().includes(id), room, WAIT);
    await page.evaluate((id) => window.__conv.loadAll(id), room);
  }

  // 1. The byte budget while scrolling through the images.
  await page.evaluate((b) => window.__media.setMediaLimits({ maxBytes: b }), BUDGET);
  const cdp = await context.newCDPSession(page);
  const settledMemory = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    await page.waitForTimeout(1_000);
    return chromiumBytes();
  };
  const baseline = await settledMemory();
  let peakMemory = baseline;
  await page.evaluate((id) => window.__conv.selectRoom(id), images);
  await page.waitForSelector(`[data-timeline="${images}"]`, WAIT);
  let peak = 0;
  for (let top = 0; ; top += 400) {
    const done = await page.evaluate((t) => {
      const pane = document.querySelector('[data-timeline]');
      pane.scrollTop = t;
      return pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1;
    }, top);
    await page.waitForTimeout(150);
    peak = Math.max(peak, (await page.evaluate(() => window.__media.mediaCacheUsage())).bytes);
    peakMemory = Math.max(peakMemory, chromiumBytes());
    if (done) break;
  }
  await page.waitForTimeout(2_000);
  peak = Math.max(peak, (await page.evaluate(() => window.__media.mediaCacheUsage())).bytes);
  line('cached bytes while scrolling 5x the budget', peak <= BUDGET, `peak ${(peak / 1048576).toFixed(1)} MiB of ${BUDGET / 1048576} MiB`);
  await page.evaluate(() => window.__media.revokeAllBlobUrls());
  const after = await page.evaluate(() => window.__media.mediaCacheUsage());
  line('cache after sign-out revocation', after.entries === 0 && after.bytes === 0, `${after.entries} entries, ${after.bytes} bytes`);
  line(
    'browser and renderer memory while scrolling',
    peakMemory <= baseline + 1.5 * BUDGET,
    `peak ${mib(peakMemory)}, baseline ${mib(baseline)} + 1.5x ${mib(BUDGET)} = ${mib(baseline + 1.5 * BUDGET)}`,
  );
  // The images' room left, as at sign-out, and the page's garbage collected.
  await page.evaluate(() => window.__conv.selectRoom(null));
  const afterSignOut = await settledMemory();
  line(
    'browser and renderer memory after sign-out',
    afterSignOut <= 1.1 * baseline,
    `${mib(afterSignOut)} against baseline ${mib(baseline)} (<= 1.1x)`,
  );

  // 2. A 50 MB encrypted file: the loader next to the page's own fetch and decryption.
  await page.evaluate(() => window.__media.setMediaLimits({ maxBytes: 256 * 1024 * 1024 }));
  const file = { ...enc.file, url: bigUrl };
  const loader = [];
  const own = [];
  const timeLoader = () =>
    page.evaluate(
      async ([u, f]) => {
        window.__media.revokeAllBlobUrls();
        const t = performance.now();
        const url = await window.__media.fetchMediaAsBlob(u, f, null);
        if (!url) throw new Error('no media');
        const ms = performance.now() - t;
        window.__media.revokeAllBlobUrls();
        return ms;
      },
      [bigUrl, file],
    );
  const token = await page.evaluate(() => window.__media.accessToken());
  const timeOwn = () =>
    page.evaluate(
      async ([base, bearer, path, f]) => {
        const t = performance.now();
        const res = await fetch(base + path, { headers: { Authorization: `Bearer ${bearer}` } });
        const data = await res.arrayBuffer();
        const key = await crypto.subtle.importKey('jwk', f.key, { name: 'AES-CTR' }, false, ['decrypt']);
        const iv = Uint8Array.from(atob(f.iv), (c) => c.charCodeAt(0));
        const out = await crypto.subtle.decrypt({ name: 'AES-CTR', counter: iv, length: 64 }, key, data);
        await crypto.subtle.digest('SHA-256', data);
        URL.revokeObjectURL(URL.createObjectURL(new Blob([out])));
        return performance.now() - t;
      },
      [hs.url, token, `/_matrix/client/v1/media/download/${bigUrl.slice(6)}`, file],
    );
  // Alternating which goes first, so neither always pays for the other's garbage.
  for (let i = 0; i < runs; i++) {
    if (i % 2 === 0) {
      loader.push(await timeLoader());
      own.push(await timeOwn());
    } else {
      own.push(await timeOwn());
      loader.push(await timeLoader());
    }
  }
  const ratio = median(loader) / median(own);
  line(
    '50 MB encrypted: loader / own fetch and decrypt',
    ratio <= 1.3,
    `${median(loader).toFixed(0)} ms / ${median(own).toFixed(0)} ms = ${ratio.toFixed(2)} (target <= 1.3)`,
  );

  // 3. The 200-row window: worst-case bodies next to plain ones.
  const draw = async (room) =>
    page.evaluate(async (id) => {
      window.__conv.selectRoom(null);
      await new Promise((r) => requestAnimationFrame(() => r()));
      const t = performance.now();
      window.__conv.selectRoom(id);
      await new Promise((resolve) => {
        const tick = () =>
          document.querySelectorAll(`[data-timeline="${id}"] [data-event-id]`).length >= 200 ? resolve() : requestAnimationFrame(tick);
        tick();
      });
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now() - t;
    }, room);
  const worstMs = [];
  const plainMs = [];
  for (let i = 0; i < runs; i++) {
    worstMs.push(await draw(worst));
    plainMs.push(await draw(plain));
  }
  const drawRatio = median(worstMs) / median(plainMs);
  line(
    '200 worst-case rows / 200 plain 64 KiB rows',
    drawRatio <= 10,
    `${median(worstMs).toFixed(0)} ms / ${median(plainMs).toFixed(0)} ms = ${drawRatio.toFixed(2)} (target <= 10)`,
  );
  await context.close();
} finally {
  await chrome.close();
  await site.close();
  await hs.stop();
}
