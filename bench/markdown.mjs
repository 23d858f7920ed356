// The Markdown reader on hostile message bodies, timed in JavaScriptCore (the
// engine of the desktop program's web view, through the system's library and
// a small C program) and in Node's V8 for comparison. Target: reading any
// single body costs at most 50 ms in JavaScriptCore.
//
//   node bench/markdown.mjs [rounds]

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'rolldown';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..');
const TARGET_MS = 50;
const rounds = Math.max(1, Number(process.argv[2]) || 3);

const work = mkdtempSync(join(tmpdir(), 'vexlorin-markdown-bench-'));
try {
  // The reader and the bodies in one script, run the same way in both engines.
  const entry = join(work, 'entry.mjs');
  writeFileSync(
    entry,
    `import { readMarkdown, MARKDOWN_MAX_LENGTH, MARKDOWN_UNTIMED_LENGTH } from ${JSON.stringify(join(ROOT, 'ui/conversation/logic/markdown.ts'))};
import { hostileMarkdownBodies } from ${JSON.stringify(join(ROOT, 'bench/support/markdown-bodies.mjs'))};
// Processor time of the reading thread: the figure that a busy machine does not inflate.
const clock = typeof cpu === 'function' ? cpu : () => process.cpuUsage().user / 1000;
const wall = typeof now === 'function' ? now : () => performance.now();
const out = typeof print === 'function' ? print : (text) => console.log(text);
const bodies = [...hostileMarkdownBodies(MARKDOWN_MAX_LENGTH), ...hostileMarkdownBodies(2000).map(([n, b]) => [n + ' (2,000)', b]), ...hostileMarkdownBodies(MARKDOWN_UNTIMED_LENGTH).map(([n, b]) => [n + ' (short, no clock)', b]), ['64 KiB of bullets', '- '.repeat(32768)]];
const results = [];
for (const [name, body] of bodies) {
  let worst = 0;
  let worstWall = 0;
  let read = false;
  for (let i = 0; i < ${rounds}; i++) {
    const start = clock();
    const startWall = wall();
    const tokens = readMarkdown(body);
    worst = Math.max(worst, clock() - start);
    worstWall = Math.max(worstWall, wall() - startWall);
    read = tokens !== null;
  }
  results.push({ name, length: body.length, ms: worst, wallMs: worstWall, read });
}
out(JSON.stringify(results));
`,
  );
  const bundle = join(work, 'bundle.js');
  await build({ input: entry, cwd: ROOT, logLevel: 'silent', output: { file: bundle, format: 'iife' } });

  const runner = join(work, 'jsc-run');
  const flags = execFileSync('pkg-config', ['--cflags', '--libs', 'javascriptcoregtk-4.1'], { encoding: 'utf8' }).trim().split(/\s+/);
  execFileSync('cc', ['-O2', '-o', runner, join(ROOT, 'bench/support/jsc-run.c'), ...flags]);

  const jsc = JSON.parse(execFileSync(runner, [bundle], { encoding: 'utf8', maxBuffer: 1 << 24 }));
  const v8 = JSON.parse(execFileSync(process.execPath, [bundle], { encoding: 'utf8', maxBuffer: 1 << 24 }));

  const pad = Math.max(...jsc.map((r) => r.name.length));
  console.log('processor time of the reading thread, worst of the rounds (wall time in parentheses)');
  console.log(`${'body'.padEnd(pad)}  length          JSC ms           V8 ms  result`);
  const cell = (r) => `${r.ms.toFixed(1)} (${r.wallMs.toFixed(1)})`.padStart(15);
  for (let i = 0; i < jsc.length; i++) {
    const r = jsc[i];
    console.log(`${r.name.padEnd(pad)}  ${String(r.length).padStart(6)}  ${cell(r)}  ${cell(v8[i])}  ${r.read ? 'Markdown' : 'plain text'}`);
  }
  const worst = jsc.reduce((a, b) => (b.ms > a.ms ? b : a));
  console.log(
    `worst body in JavaScriptCore: ${worst.name}, ${worst.ms.toFixed(1)} ms processor time (${worst.wallMs.toFixed(1)} ms wall) of ${rounds} rounds (target ≤ ${TARGET_MS} ms) ${worst.ms <= TARGET_MS ? 'met' : 'NOT met'}`,
  );
} finally {
  rmSync(work, { recursive: true, force: true });
}
