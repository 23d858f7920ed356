// The Markdown reader on hostile message bodies, timed in JavaScriptCore (the
// engine of the desktop program's web view, through the system's library and
// a small C program) and in Node's V8 for comparison: the named hostile
// bodies at the length limit and at 2,000 characters, and every pattern of
// one or two of Markdown's characters repeated to the length limit. Target:
// reading any single body costs at most 10 ms in JavaScriptCore (the median
// of the rounds: a single reading now and then takes in a garbage
// collection, whichever body it is), and each body reads the same in both
// engines (the same tokens, or plain text in both).
//
//   node bench/markdown.mjs [rounds]

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'rolldown';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const TARGET_MS = 10;
const rounds = Math.max(1, Number(process.argv[2]) || 5);

const work = mkdtempSync(join(tmpdir(), 'vexlorin-markdown-bench-'));
try {
  // The reader and the bodies in one script, run the same way in both engines.
  const entry = join(work, 'entry.mjs');
  writeFileSync(
    entry,
    `import { readMarkdown, MARKDOWN_MAX_LENGTH } from ${JSON.stringify(join(ROOT, 'ui/conversation/logic/markdown.ts'))};
import { generatedMarkdownBodies, hostileMarkdownBodies } from ${JSON.stringify(join(ROOT, 'bench/support/markdown-bodies.mjs'))};
// Processor time of the reading thread: the figure that a busy machine does not inflate.
const clock = typeof cpu === 'function' ? cpu : () => process.cpuUsage().user / 1000;
const wall = typeof now === 'function' ? now : () => performance.now();
const out = typeof print === 'function' ? print : (text) => console.log(text);
// What a reading gave, in short: a hash of its tokens, or null for plain text.
const digest = (tokens) => {
  if (!tokens) return null;
  const text = JSON.stringify(tokens);
  let h = 2166136261;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 16777619);
  return (h >>> 0).toString(16) + ':' + text.length;
};
const named = [...hostileMarkdownBodies(MARKDOWN_MAX_LENGTH), ...hostileMarkdownBodies(2000).map(([n, b]) => [n + ' (2,000)', b]), ['64 KiB of bullets', '- '.repeat(32768)]];
const generated = generatedMarkdownBodies(MARKDOWN_MAX_LENGTH);
const results = [];
for (const [set, bodies] of [['named', named], ['generated', generated]]) {
  for (const [name, body] of bodies) {
    const times = [];
    const walls = [];
    let read = null;
    for (let i = 0; i < ${rounds}; i++) {
      const start = clock();
      const startWall = wall();
      const tokens = readMarkdown(body);
      times.push(clock() - start);
      walls.push(wall() - startWall);
      read = digest(tokens);
    }
    const median = (xs) => xs.sort((a, b) => a - b)[xs.length >> 1];
    results.push({ set, name, length: body.length, ms: median(times), wallMs: median(walls), worstMs: Math.max(...times), read });
  }
}
out(JSON.stringify(results));
`,
  );
  const bundle = join(work, 'bundle.js');
  await build({ input: entry, cwd: ROOT, logLevel: 'silent', output: { file: bundle, format: 'iife' } });

  const runner = join(work, 'jsc-run');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'javascriptcoregtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-o', runner, join(ROOT, 'bench/support/jsc-run.c'), ...flags]);

  const jsc = JSON.parse(execFileSync(runner, [bundle], { encoding: 'utf8', maxBuffer: 1 << 26 }));
  const v8 = JSON.parse(execFileSync(process.execPath, [bundle], { encoding: 'utf8', maxBuffer: 1 << 26 }));

  const cell = (r) => `${r.ms.toFixed(1)} (${r.wallMs.toFixed(1)})`.padStart(15);
  const row = (i, pad) => {
    const r = jsc[i];
    return `${r.name.padEnd(pad)}  ${String(r.length).padStart(6)}  ${cell(r)}  ${cell(v8[i])}  ${r.read ? 'Markdown' : 'plain text'}`;
  };
  const named = jsc.map((r, i) => i).filter((i) => jsc[i].set === 'named');
  const generated = jsc.map((r, i) => i).filter((i) => jsc[i].set === 'generated');
  const pad = Math.max(...jsc.map((r) => r.name.length));
  console.log(`processor time of the reading thread, median of ${rounds} rounds (wall time in parentheses)`);
  console.log(`${'body'.padEnd(pad)}  length          JSC ms           V8 ms  result`);
  for (const i of named) console.log(row(i, pad));
  const slowest = [...generated].sort((a, b) => jsc[b].ms - jsc[a].ms).slice(0, 15);
  console.log(
    `\n${generated.length} generated bodies (each pattern of one or two characters repeated to the length limit, and then ")"), the 15 slowest:`,
  );
  for (const i of slowest) console.log(row(i, pad));

  const differ = jsc.filter((r, i) => r.read !== v8[i].read);
  for (const r of differ.slice(0, 10)) console.log(`reads differently in V8: ${r.name}`);
  console.log(
    `bodies that read the same in JavaScriptCore and V8: ${jsc.length - differ.length} of ${jsc.length} (target: all) ${differ.length === 0 ? 'met' : 'NOT met'}`,
  );
  const once = jsc.reduce((a, b) => (b.worstMs > a.worstMs ? b : a));
  console.log(`slowest single reading in JavaScriptCore: ${once.name}, ${once.worstMs.toFixed(1)} ms processor time`);
  const worst = jsc.reduce((a, b) => (b.ms > a.ms ? b : a));
  console.log(
    `worst body in JavaScriptCore: ${worst.name}, ${worst.ms.toFixed(1)} ms processor time (${worst.wallMs.toFixed(1)} ms wall), median of ${rounds} rounds (target ≤ ${TARGET_MS} ms) ${worst.ms <= TARGET_MS ? 'met' : 'NOT met'}`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
