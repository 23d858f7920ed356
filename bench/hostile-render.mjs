#!/usr/bin/env node
// Hostile messages drawn in the desktop host under Xvfb (WebKitGTK), signed in
// for real on the test homeserver over HTTPS: the worst Markdown bodies, deep
// and wide HTML, tens of thousands of emoji and mentions, and names of tens of
// thousands of characters with bidirectional overrides, and a message with 500
// distinct reactions. Each message is timed
// twice: opened, as the only message of its own room (a press on the room in
// the channel list until its row is drawn and the page has come to rest), and
// arrived, posted into the open room (from the post until its row is drawn
// and the page has come to rest). A row's cost: its render (between the
// conversation's timing marks at the row's start and after its last part,
// turned on through their stored flag), the building of its elements (its
// markup parsed again) and its style and layout (the row taken out of the
// layout and put back). Beside it the page's longest task in that time, read
// as the longest gap between timer ticks (WebKitGTK has no long-task
// entries), which holds the room switch or the sync as well and grows with
// the machine's load. Target: no message costs more than 50 ms to render,
// and the reactions of a message with 500 distinct keys draw a row at most
// 200 px tall.
//
// usage: npx node bench/hostile-render.mjs      (after scripts/build.sh)

import { readFileSync } from 'node:fs';
import '../testing/homeserver/node-ts-hooks.mjs';

const { startHomeserver } = await import('../testing/homeserver/index.ts');
const { launchHost, makeHome } = await import('../testing/host/host.ts');
const { startSessionBus } = await import('../testing/host/secret-service.ts');
const { startXvfb } = await import('../testing/host/xvfb.ts');
const { pageHelpers, signInSteps } = await import('../testing/host/page-script.ts');
const { hostileMarkdownBodies } = await import('./support/markdown-bodies.mjs');
const { MARKDOWN_MAX_LENGTH } = await import('../ui/conversation/logic/markdown.ts');
const { HOSTILE_HTML, HOSTILE_MARKDOWN } = await import('../testing/fixtures/hostile-html.ts');
// Read from the source: the sanitiser's module needs a page to load.
const MAX_HTML_ELEMENTS = Number(
  /export const MAX_HTML_ELEMENTS = ([\d_]+);/
    .exec(readFileSync(new URL('../ui/conversation/html-sanitizer.ts', import.meta.url), 'utf8'))[1]
    .replace(/_/g, ''),
);

const TARGET_MS = 50;
// A message's reactions draw a few lines, however many keys it has.
const REACTION_ROW_MAX_PX = 200;
const HTML = 'org.matrix.custom.html';
const RLO = '\u202e';

const [xvfb, hs] = await Promise.all([startXvfb(), startHomeserver({ tls: true, maxSyncTimeoutMs: 2_000 })]);
const home = makeHome();
const bus = await startSessionBus(home, { keyring: true });

const password = 'Bench-pass-1!';
hs.seed.user({ username: 'reader', password });
const mallory = hs.seed.user({ username: 'mallory' }).userId;
const carol = hs.seed.user({ username: 'carol' }).userId;
const longName = (RLO + 'gpj.exe ' + 'Ω'.repeat(20)).repeat(500);
const named = hs.seed.user({ username: 'longname', displayname: longName }).userId;

const text = (body) => ({ msgtype: 'm.text', body });
const html = (formatted_body) => ({ msgtype: 'm.text', body: 'formatted', format: HTML, formatted_body });
// [name, content, sender, room name]
const cases = [
  ['plain message', text('hello there'), mallory],
  ...hostileMarkdownBodies(MARKDOWN_MAX_LENGTH).map(([name, body]) => [`Markdown: ${name}`, text(body), mallory]),
  ['Markdown: 2,500 bullets (past the length limit)', text('- '.repeat(2_500) + 'x'), mallory],
  ['plain text of 60 KB', text('word '.repeat(12_000)), mallory],
  ...Object.entries(HOSTILE_MARKDOWN).map(([name, body]) => [`Markdown corpus: ${name}`, text(body), mallory]),
  ...Object.entries(HOSTILE_HTML).map(([name, body]) => [
    `HTML corpus: ${name}`,
    html(body.replace('mxc://localhost/', `mxc://${hs.serverName}/`)),
    mallory,
  ]),
  // Bodies within the 64 KiB that a homeserver takes for a whole event.
  ['HTML: quotes 2,500 deep', html('<blockquote>'.repeat(2_500) + 'deep' + '</blockquote>'.repeat(2_500)), mallory],
  ['HTML: lists 3,500 deep', html('<ul><li>'.repeat(3_500) + 'deep' + '</li></ul>'.repeat(3_500)), mallory],
  ['HTML: 1,200 links', html('<a href="https://a.example/x">https://b.example/</a> '.repeat(1_200)), mallory],
  [
    `HTML: ${MAX_HTML_ELEMENTS} links (the element limit)`,
    html('<a href="https://a.example/x">https://b.example/</a> '.repeat(MAX_HTML_ELEMENTS)),
    mallory,
  ],
  ['HTML: 1,600 coloured spans', html('<font data-mx-color="#ff0000">x</font>'.repeat(1_600)), mallory],
  ['HTML: 1,300 code blocks', html('<pre><code class="language-js">a</code></pre>'.repeat(1_300)), mallory],
  [
    `HTML: ${MAX_HTML_ELEMENTS / 2} code blocks (the element limit)`,
    html('<pre><code class="language-js">a</code></pre>'.repeat(MAX_HTML_ELEMENTS / 2)),
    mallory,
  ],
  [
    `HTML: ${MAX_HTML_ELEMENTS} mixed elements (the element limit)`,
    html(
      '<p><b>a</b> <i>b</i> <code>c</code> <a href="https://a.example/">d</a> <span data-mx-color="#f00">e</span></p>'.repeat(MAX_HTML_ELEMENTS / 6),
    ),
    mallory,
  ],
  ['sender named with 10,000 characters and overrides', text('hi'), named],
  ['file named with 10,000 characters and overrides', { msgtype: 'm.file', body: longName + '.pdf', url: `mxc://${hs.serverName}/nothing` }, mallory],
  ['room named with 10,000 characters and overrides', text('hi'), mallory, longName],
  ['message with 500 distinct reactions', text('react to this'), mallory, undefined, 500],
  ['plain message, again', text('hello again'), mallory],
];

// Posts a case's message and, when it has them, its reactions: each a
// distinct emoji, all from one sender, in the same breath (so one sync
// brings them with the message).
const post = (room, [, content, sender, , reactions = 0]) => {
  const target = hs.seed.event({ roomId: room, sender, type: 'm.room.message', content });
  for (let i = 0; i < reactions; i++) {
    const key = String.fromCodePoint(0x1f400 + i);
    hs.seed.event({
      roomId: room,
      sender: mallory,
      type: 'm.reaction',
      content: { 'm.relates_to': { rel_type: 'm.annotation', event_id: target, key } },
    });
  }
};

// Opened: each message the only one of its own room, posted before the session starts.
const rooms = cases.map((c, i) => {
  const room = hs.seed.room({ creator: mallory, name: c[3] ?? `Case ${i}`, preset: 'public_chat', members: ['@reader:localhost', carol, named] });
  post(room, c);
  return room;
});
const live = hs.seed.room({ creator: mallory, name: 'Arrivals', preset: 'public_chat', members: ['@reader:localhost', carol, named] });

const script = `(async () => {
  ${pageHelpers(120_000)}
  try {
    // The conversation's timing marks, on from the first load (the sign-in reloads the page once).
    localStorage.setItem('vexlorin-timing-marks', '1');
    ${signInSteps(hs.url, 'reader', password)}
    // The longest gap between timer ticks since the last reset: the longest task on the page's thread.
    let longest = 0;
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      setTimeout(tick, 0);
    };
    tick();
    const reset = () => { longest = 0; last = performance.now(); performance.clearMarks(); };
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const settled = async () => {
      await frame();
      await frame();
      await new Promise((r) => setTimeout(r, 250));
    };
    // What one row cost: its render (from the row's first mark to the mark
    // after its last part, the longest if it was drawn more than once), the
    // building of its content's elements (its markup parsed again into a
    // detached element) and its style and layout (the row taken out of the
    // layout and put back, the longest of three).
    const costOf = (row) => {
      const id = row.getAttribute('data-event-id');
      const marks = performance.getEntriesByType('mark').filter((m) => m.detail && m.detail.eventId === id);
      let render = 0;
      let start = null;
      for (const m of marks) {
        if (m.name === 'vexlorin.row.render') start = m.startTime;
        else if (m.name === 'vexlorin.row.rendered' && start !== null) { render = Math.max(render, m.startTime - start); start = null; }
      }
      const markup = row.innerHTML;
      const t0 = performance.now();
      document.createElement('div').innerHTML = markup;
      const build = performance.now() - t0;
      let layout = 0;
      for (let i = 0; i < 3; i++) {
        row.style.display = 'none';
        void row.offsetHeight;
        const t1 = performance.now();
        row.style.display = '';
        void row.offsetHeight;
        layout = Math.max(layout, performance.now() - t1);
      }
      const bar = row.querySelector('[data-reactions]');
      return { render, build, layout, marked: marks.length > 0, longest, reactionRow: bar ? bar.getBoundingClientRect().height : 0 };
    };
    const rooms = ${JSON.stringify(rooms)};
    await until('every room in the channel list', () => rooms.every((r) => document.querySelector('[data-channel-id="' + r + '"] button')));
    await new Promise((r) => setTimeout(r, 2000));
    const opened = [];
    for (const room of rooms) {
      const entry = document.querySelector('[data-channel-id="' + room + '"] button');
      entry.scrollIntoView({ block: 'nearest' });
      await settled();
      reset();
      entry.click();
      const row = await until('the row of ' + room, () => document.querySelector('[data-timeline="' + room + '"] [data-event-id]'));
      await settled();
      opened.push(costOf(row));
    }
    report('opened', { opened, longTaskEntries: typeof PerformanceObserver !== 'undefined' && (PerformanceObserver.supportedEntryTypes || []).includes('longtask') });

    document.querySelector('[data-channel-id="${live}"] button').click();
    const pane = await until('the arrivals room', () => document.querySelector('[data-timeline="${live}"]'));
    await new Promise((r) => setTimeout(r, 1000));
    const arrived = [];
    for (let i = 0; i < rooms.length; i++) {
      const seen = new Set([...pane.querySelectorAll('[data-event-id]')].map((r) => r.getAttribute('data-event-id')));
      await settled();
      reset();
      report('post', i);
      const row = await until('row ' + i, () => [...pane.querySelectorAll('[data-event-id]')].find((r) => !seen.has(r.getAttribute('data-event-id'))));
      await settled();
      arrived.push(costOf(row));
    }
    report('arrived', arrived);
  } catch (e) {
    report('failed', String((e && e.message) || e) + ' ' + document.body.innerText.slice(0, 300));
  }
})();`;

const host = launchHost({
  binary: 'vexlorin-test-host',
  display: xvfb.display,
  home,
  page: '/login',
  env: { ...bus.env, SSL_CERT_FILE: hs.ca.caCertPath },
  script,
});

let status = 1;
try {
  const failed = host.waitForReport('failed', 1_800_000).then((e) => {
    throw new Error(`the page failed: ${JSON.stringify(e)}`);
  });
  const step = (tag, ms = 600_000) => Promise.race([host.waitForReport(tag, ms), failed]);
  const { opened, longTaskEntries } = await step('opened');
  for (let i = 0; i < cases.length; i++) {
    const index = await step('post', 120_000);
    post(live, cases[index]);
  }
  const arrived = await step('arrived');

  console.log(
    `ms per message: its row's render + building its elements + style and layout = total; the page's longest task meanwhile (with the room switch or the sync) in brackets; long-task entries in this web view: ${longTaskEntries ? 'yes' : 'no'}`,
  );
  const pad = Math.max(...cases.map(([name]) => name.length));
  const cell = (r) =>
    `${r.render.toFixed(1)} + ${r.build.toFixed(1)} + ${r.layout.toFixed(1)} = ${(r.render + r.build + r.layout).toFixed(1)} [${r.longest.toFixed(0)}]`.padStart(
      34,
    );
  console.log(`${'message'.padEnd(pad)}  ${'opened'.padStart(34)}  ${'arrived'.padStart(34)}`);
  for (let i = 0; i < cases.length; i++) console.log(`${cases[i][0].padEnd(pad)}  ${cell(opened[i])}  ${cell(arrived[i])}`);
  const unmarked = [...opened, ...arrived].filter((r) => !r.marked).length;
  if (unmarked) console.log(`rows without render marks (the build has no row marks?): ${unmarked}`);
  const total = (r) => r.render + r.build + r.layout;
  for (let i = 0; i < cases.length; i++) {
    const worst = Math.max(total(opened[i]), total(arrived[i]));
    console.log(`${cases[i][0]}: ${worst.toFixed(1)} ms to render (target ≤ ${TARGET_MS} ms) ${worst <= TARGET_MS ? 'met' : 'NOT met'}`);
  }
  for (let i = 0; i < cases.length; i++) {
    if (!cases[i][4]) continue;
    const tallest = Math.max(opened[i].reactionRow, arrived[i].reactionRow);
    console.log(
      `${cases[i][0]}: reaction row ${tallest.toFixed(0)} px tall (target ≤ ${REACTION_ROW_MAX_PX} px) ${tallest > 0 && tallest <= REACTION_ROW_MAX_PX ? 'met' : 'NOT met'}`,
    );
  }
  status = 0;
} catch (err) {
  console.error(String((err && err.message) || err));
  console.error(host.output().slice(-3000));
} finally {
  await host.kill();
  await bus.stop();
  await xvfb.stop();
  await hs.stop();
  home.remove();
}
process.exit(status);
