#!/usr/bin/env node
// Derives expected-keys.json, the fixed list of text keys both tables must
// hold, from the markdown key inventory of the text tables. The inventory has
// one bullet line per section, in table order:
//
//   - `section` (count): `key`, `key`, `nested` with `a`, `b` and `c`, `key`.
//
// "`nested` with ..." lists the keys of a nested group ("section.nested.a").
// The declared count of each section is checked against the keys found.
// Run by hand when the inventory changes; the tests only read the JSON.
//
// usage: derive-expected-keys.mjs INVENTORY.md [OUT.json]

import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const SECTION_LINE = /^- `([A-Za-z]+)` \((\d+)\): (.*)\.$/;

export function deriveKeys(markdown) {
  const keys = [];
  const sections = [];
  for (const line of markdown.split('\n')) {
    const m = SECTION_LINE.exec(line);
    if (!m) continue;
    const [, section, declared, body] = m;
    const found = [];
    // A nested group reads "`group` with `a`, `b` and `c`": its list ends at
    // the member after "and".
    const nested = /`([A-Za-z]+)` with ((?:`[A-Za-z]+`, )*`[A-Za-z]+` and `[A-Za-z]+`)/g;
    let rest = body;
    let g;
    while ((g = nested.exec(body)) !== null) {
      const members = [...g[2].matchAll(/`([^`]+)`/g)].map((x) => `${g[1]}.${x[1]}`);
      rest = rest.replace(g[0], members.map((x) => `\`${x}\``).join(', '));
    }
    for (const n of rest.matchAll(/`([^`]+)`/g)) found.push(`${section}.${n[1]}`);
    if (found.length !== Number(declared)) {
      throw new Error(`section ${section}: declared ${declared} keys, found ${found.length}`);
    }
    sections.push(section);
    keys.push(...found);
  }
  if (sections.length === 0) throw new Error('no section lines found');
  if (new Set(keys).size !== keys.length) throw new Error('duplicate keys');
  return { sections, keys };
}

const isMain = process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1];
if (isMain) {
  const [input, output] = process.argv.slice(2);
  if (!input) {
    console.error('usage: derive-expected-keys.mjs INVENTORY.md [OUT.json]');
    process.exit(2);
  }
  const { sections, keys } = deriveKeys(readFileSync(input, 'utf8'));
  const out = output ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'expected-keys.json');
  writeFileSync(out, `${JSON.stringify(keys, null, 2)}\n`);
  console.log(`${sections.length} sections, ${keys.length} keys -> ${out}`);
}
