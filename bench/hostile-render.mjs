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
// Then pages: for each of the Markdown reader's hostile bodies a room of
// PAGE_SIZE messages of it, a room of the plain words by senders named with a
// letter and 255 skin tones and with an emoji joined to 127 hearts (taking
// turns, so that every row shows its sender; beside it, for scale, the same
// by two plainly named senders), a room of words whose every
// letter carries 1,000 combining marks, and one of as many messages of plain
// words of the same length, each opened (a press on the room until its rows
// are drawn and the page has come to rest) three times, the pages in turn:
// the page's longest task while it opens, and the time until its rows are
// drawn, the medians of the three. Target: each page's longest task, and so
// the worst page's, at most twice the plain page's.
//
// usage: npx node bench/hostile-render.mjs [--only=PATTERN]      (after scripts/build.sh)
//   --only: the messages and pages whose names match PATTERN (a regular expression), and the plain ones

import '../testing/homeserver/node-ts-hooks.mjs';

const { startHostBench, pageSteps, longestTaskMeter } = await import('./support/host-bench.mjs');
const { pageHelpers, signInSteps } = await import('../testing/host/page-script.ts');
const { hostileMarkdownBodies } = await import('./support/markdown-bodies.mjs');
const { hostileMessages, LONG_NAME } = await import('./support/hostile-corpus.mjs');
const { MARKDOWN_MAX_LENGTH } = await import('../ui/conversation/logic/markdown.ts');
const { HEART_CHAIN_NAME, SKIN_TONE_NAME, markedWords } = await import('../testing/fixtures/hostile-names.ts');

const TARGET_MS = 50;
const PAGE_SIZE = 30;
const PAGE_TARGET_RATIO = 2;
const PAGE_ROUNDS = 3;
// A message's reactions draw a few lines, however many keys it has.
const REACTION_ROW_MAX_PX = 200;

const bench = await startHostBench();
const { hs } = bench;
const readerHome = await bench.home();

const password = 'Bench-pass-1!';
hs.seed.user({ username: 'reader', password });
const mallory = hs.seed.user({ username: 'mallory' }).userId;
const carol = hs.seed.user({ username: 'carol' }).userId;
const named = hs.seed.user({ username: 'longname', displayname: LONG_NAME }).userId;
const skinTones = hs.seed.user({ username: 'skintones', displayname: SKIN_TONE_NAME }).userId;
const heartChain = hs.seed.user({ username: 'heartchain', displayname: HEART_CHAIN_NAME }).userId;
const alice = hs.seed.user({ username: 'alice', displayname: 'Alice' }).userId;
const bob = hs.seed.user({ username: 'bob', displayname: 'Bob' }).userId;
const senders = { mallory, named };

const text = (body) => ({ msgtype: 'm.text', body });
// [name, content, sender, room name]
const only = new RegExp(process.argv.find((a) => a.startsWith('--only='))?.slice('--only='.length) ?? '');
const chosen = ([name]) => name.startsWith('plain') || only.test(name);
const cases = hostileMessages(hs.serverName)
  .filter(chosen)
  .map(([name, content, sender, roomName, reactions]) => [name, content, senders[sender], roomName, reactions]);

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

// Pages: a room of PAGE_SIZE messages of each hostile Markdown body, of plain
// words by hostile names, of letters under combining marks, and one of plain
// words as long: [name, body, senders taking turns].
const plainWords = 'word '.repeat(MARKDOWN_MAX_LENGTH / 5).trimEnd();
const pageCases = [
  ['plain words', plainWords, [mallory]],
  ...hostileMarkdownBodies(MARKDOWN_MAX_LENGTH).map(([name, body]) => [`Markdown: ${name}`, body, [mallory]]),
  ['plain words by plainly named senders taking turns', plainWords, [alice, bob]],
  ['senders named with 255 skin tones and with 127 joined hearts', plainWords, [skinTones, heartChain]],
  ['letters under 1,000 combining marks each', markedWords(5 * MARKDOWN_MAX_LENGTH), [mallory]],
].filter(chosen);
const pages = pageCases.map(([, body, senders], i) => {
  const room = hs.seed.room({
    creator: mallory,
    name: `Page ${i}`,
    preset: 'public_chat',
    members: ['@reader:localhost', ...senders.filter((u) => u !== mallory)],
  });
  for (let k = 0; k < PAGE_SIZE; k++)
    hs.seed.event({ roomId: room, sender: senders[k % senders.length], type: 'm.room.message', content: text(body) });
  return room;
});

const script = `(async () => {
  ${pageHelpers(120_000)}
  try {
    // The conversation's timing marks, on from the first load (the sign-in reloads the page once).
    localStorage.setItem('vexlorin-timing-marks', '1');
    ${signInSteps(hs.url, 'reader', password)}
    // The longest task since the last reset.
    ${longestTaskMeter()}
    const reset = () => { resetLongest(); performance.clearMarks(); };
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
    const pages = ${JSON.stringify(pages)};
    await until('every room in the channel list', () => [...rooms, ...pages].every((r) => document.querySelector('[data-channel-id="' + r + '"] button')));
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

    // Pages: from the press until the room's rows are drawn, and the longest
    // task until the page rests; each page opened ${PAGE_ROUNDS} times, the
    // pages in turn, and the median taken (the first opening also reads
    // the body).
    const openings = pages.map(() => []);
    for (let round = 0; round < ${PAGE_ROUNDS}; round++) {
      for (const [i, room] of pages.entries()) {
        const entry = document.querySelector('[data-channel-id="' + room + '"] button');
        entry.scrollIntoView({ block: 'nearest' });
        await settled();
        reset();
        const start = performance.now();
        entry.click();
        const rows = await until('the rows of ' + room, () => {
          const drawn = document.querySelectorAll('[data-timeline="' + room + '"] [data-event-id]');
          return drawn.length >= ${Math.min(PAGE_SIZE, 20)} && drawn;
        });
        const drawn = performance.now() - start;
        await settled();
        openings[i].push({ drawn, longest, rows: rows.length });
      }
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    const paged = openings.map((o) => ({ drawn: median(o.map((x) => x.drawn)), longest: median(o.map((x) => x.longest)), rows: o[0].rows }));
    report('paged', paged);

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

const host = bench.launch(readerHome, script);

let status = 1;
try {
  const pageStep = pageSteps(host, 1_800_000);
  const step = (tag, ms = 600_000) => pageStep(tag, ms);
  const { opened, longTaskEntries } = await step('opened');
  const paged = await step('paged');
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
  console.log(
    `\npages of ${PAGE_SIZE} messages opened: the longest task while opening [ms until the rows were drawn, rows drawn], medians of ${PAGE_ROUNDS} openings`,
  );
  const pagePad = Math.max(...pageCases.map(([name]) => name.length));
  for (let i = 0; i < pageCases.length; i++) {
    const p = paged[i];
    console.log(`${pageCases[i][0].padEnd(pagePad)}  ${p.longest.toFixed(0).padStart(6)} [${p.drawn.toFixed(0)}, ${p.rows}]`);
  }
  if (paged.length < 2) throw new Error('no page of a hostile body was chosen');
  const plainPage = paged[0].longest;
  let worstPage = 1;
  for (let i = 2; i < paged.length; i++) if (paged[i].longest > paged[worstPage].longest) worstPage = i;
  const ratio = paged[worstPage].longest / plainPage;
  for (let i = 0; i < pageCases.length; i++) {
    if (pageCases[i][0].startsWith('Markdown') || i === 0) continue;
    const own = paged[i].longest / plainPage;
    console.log(
      `page of ${pageCases[i][0]}: longest task ${paged[i].longest.toFixed(0)} ms, ${own.toFixed(2)}× a page of plain words (target ≤ ${PAGE_TARGET_RATIO}×) ${own <= PAGE_TARGET_RATIO ? 'met' : 'NOT met'}`,
    );
  }
  console.log(
    `worst page, ${pageCases[worstPage][0]}: longest task ${paged[worstPage].longest.toFixed(0)} ms, ${ratio.toFixed(2)}× a page of plain words (${plainPage.toFixed(0)} ms) (target ≤ ${PAGE_TARGET_RATIO}×) ${ratio <= PAGE_TARGET_RATIO ? 'met' : 'NOT met'}`,
  );
  status = 0;
} catch (err) {
  console.error(String((err && err.message) || err));
  console.error(host.output().slice(-3000));
} finally {
  await host.kill();
  await readerHome.remove();
  await bench.stop();
}
process.exit(status);
