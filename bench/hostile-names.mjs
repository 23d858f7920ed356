#!/usr/bin/env node
// Signing in to an account with two invitations to rooms whose names another
// user chose to be costly to draw: a blank and 15,000 skin tones, and an emoji
// joined to 10,000 hearts (each one character of tens of thousands of code
// units), next to signing in to an account with two invitations to plainly
// named rooms. In the desktop host under Xvfb (WebKitGTK), signed in for real
// on the test homeserver over HTTPS, each sign-in in a fresh host and home:
// from the press on "Sign in" until both invitation rows are drawn, the
// page's longest task meanwhile (the longest gap between timer ticks: WebKitGTK
// has no long-task entries), the images in the page, and the web process's
// resident set (RSS from /proc), its peak while signing in and after the page
// has come to rest. The two kinds take turns, `rounds` times (default 3);
// medians, and the longest task of any hostile sign-in.
// Targets: the hostile sign-in takes at most twice the plain one; no task
// longer than 1 s; the web process's peak at most 150 MB above the plain
// sign-in's.
//
// usage: npx node bench/hostile-names.mjs [rounds]      (after scripts/build.sh)

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHostBench, pageSteps, longestTaskMeter } = await import('./support/host-bench.mjs');
const { pageHelpers, firstStartSteps } = await import('../testing/host/page-script.ts');
const { HEART_CHAIN_ROOM_NAME, SKIN_TONE_ROOM_NAME } = await import('../testing/fixtures/hostile-names.ts');
const { descendants, roleOf, rollup } = await import('./support/process-tree.mjs');

const rounds = Number(process.argv[2] ?? 3);
const TIME_RATIO = 2;
const PAUSE_MAX_MS = 1_000;
const MEMORY_ABOVE_MB = 150;
const MB = 1024 * 1024;

const bench = await startHostBench();
const { hs } = bench;
const password = 'Bench-pass-1!';
const mallory = hs.seed.user({ username: 'mallory' }).userId;
const kinds = {
  plain: ['[RF1] a plain room', '[RF2] another plain room'],
  hostile: [SKIN_TONE_ROOM_NAME, HEART_CHAIN_ROOM_NAME],
};
const invites = {};
for (const [kind, names] of Object.entries(kinds)) {
  const reader = hs.seed.user({ username: `${kind}-reader`, password }).userId;
  invites[kind] = names.map((name) => {
    const room = hs.seed.room({ creator: mallory, name, preset: 'private_chat' });
    hs.seed.invite(room, mallory, reader);
    return room;
  });
}

const script = (kind) => `(async () => {
  ${pageHelpers(600_000)}
  try {
    ${firstStartSteps()}
    // The longest task since the press.
    ${longestTaskMeter()}
    const set = (name, value) => {
      const el = document.querySelector('input[name="' + name + '"]');
      Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    await until('the login form', () => document.querySelector('[data-page="login"] input[name="homeserver"]'));
    set('homeserver', ${JSON.stringify(hs.url)});
    set('username', ${JSON.stringify(`${kind}-reader`)});
    set('password', ${JSON.stringify(password)});
    await new Promise((r) => setTimeout(r, 500));
    report('pressed', null);
    resetLongest();
    const start = performance.now();
    document.querySelector('button[type="submit"]').click();
    const ids = ${JSON.stringify(invites[kind])};
    await until('both invitation rows', () => ids.every((id) => document.querySelector('[data-invite="' + id + '"]')));
    const drawn = performance.now() - start;
    const untilDrawn = longest;
    // At rest: two frames, then two quiet seconds.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    await new Promise((r) => setTimeout(r, 2000));
    const rows = ids.map((id) => document.querySelector('[data-invite="' + id + '"]'));
    report('signed-in', {
      drawn,
      longest: Math.max(untilDrawn, longest),
      images: document.images.length,
      characters: rows.reduce((n, row) => n + row.textContent.length, 0),
    });
  } catch (e) {
    report('failed', String((e && e.message) || e) + ' ' + document.body.innerText.slice(0, 300));
  }
})();`;

function webRss(root) {
  for (const pid of descendants(root)) if (roleOf(pid) === 'web') return rollup(pid)?.Rss ?? 0;
  return 0;
}

async function signIn(kind) {
  const own = await bench.home();
  const host = bench.launch(own, script(kind));
  try {
    const step = pageSteps(host, 900_000);
    await step('pressed', 120_000);
    let peak = 0;
    const sampler = setInterval(() => (peak = Math.max(peak, webRss(host.proc.pid))), 100);
    try {
      const result = await step('signed-in', 900_000);
      const rested = webRss(host.proc.pid);
      return { ...result, peak: Math.max(peak, rested), rested };
    } finally {
      clearInterval(sampler);
    }
  } finally {
    await host.kill();
    await own.remove();
  }
}

let status = 1;
try {
  const runs = { plain: [], hostile: [] };
  for (let i = 0; i < rounds; i++) {
    for (const kind of ['plain', 'hostile']) {
      const r = await signIn(kind);
      runs[kind].push(r);
      console.log(
        `${kind.padEnd(7)} sign-in ${i + 1}: invitations drawn after ${r.drawn.toFixed(0)} ms, longest task ${r.longest.toFixed(0)} ms, ${r.images} images in the page and ${r.characters} characters in the invitation rows, web process RSS peak ${(r.peak / MB).toFixed(0)} MB, at rest ${(r.rested / MB).toFixed(0)} MB`,
      );
    }
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
  const of = (kind, key) => median(runs[kind].map((r) => r[key]));
  const ratio = of('hostile', 'drawn') / of('plain', 'drawn');
  const pause = Math.max(...runs.hostile.map((r) => r.longest));
  const above = (of('hostile', 'peak') - of('plain', 'peak')) / MB;
  const verdict = (ok) => (ok ? 'met' : 'NOT met');
  console.log(
    `sign-in with the two hostile invitations: ${of('hostile', 'drawn').toFixed(0)} ms, ${ratio.toFixed(2)}× a sign-in with plainly named ones (${of('plain', 'drawn').toFixed(0)} ms) (target ≤ ${TIME_RATIO}×) ${verdict(ratio <= TIME_RATIO)}`,
  );
  console.log(
    `longest task of a hostile sign-in: ${pause.toFixed(0)} ms, of a plain one for scale ${Math.max(...runs.plain.map((r) => r.longest)).toFixed(0)} ms (target ≤ ${PAUSE_MAX_MS} ms) ${verdict(pause <= PAUSE_MAX_MS)}`,
  );
  console.log(
    `web process RSS peak with the hostile invitations: ${(of('hostile', 'peak') / MB).toFixed(0)} MB, ${above.toFixed(0)} MB above the plain sign-in's (${(of('plain', 'peak') / MB).toFixed(0)} MB) (target ≤ ${MEMORY_ABOVE_MB} MB) ${verdict(above <= MEMORY_ABOVE_MB)}`,
  );
  status = 0;
} catch (err) {
  console.error(String((err && err.stack) || err));
} finally {
  await bench.stop();
}
process.exit(status);
