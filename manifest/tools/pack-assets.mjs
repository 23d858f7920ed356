#!/usr/bin/env node
// Packs every file of the front-end build into a generated C++ source for the
// host: one brotli stream per file, a perfect hash over the keys, the CSP hash
// sources of every script and of each page's inline elements, and the window
// icon decoded to raw RGBA pixels.
//
// usage: pack-assets.mjs --dist DIR --icon PNG --out DIR --name NAME [--reuse-cache DIR]
//
// --reuse-cache names a further directory of compressed streams (another
// table's cache) that is read, never written: a second build of the same
// front end then only compresses the files that differ.

import { createHash } from 'node:crypto';
import { existsSync, readFileSync, readdirSync, statSync, writeFileSync, mkdirSync, renameSync } from 'node:fs';
import { basename, join, relative, sep, resolve } from 'node:path';
import { brotliCompressSync, constants as zc } from 'node:zlib';
import { PNG } from 'pngjs';
import { buildPerfectHash } from './perfect-hash.mjs';

function parseArgs(argv) {
  const out = {};
  for (let i = 0; i < argv.length; i += 2) {
    const flag = argv[i];
    if (!flag.startsWith('--') || argv[i + 1] === undefined) throw new Error(`bad argument: ${flag}`);
    out[flag.slice(2)] = argv[i + 1];
  }
  for (const need of ['dist', 'icon', 'out', 'name']) {
    if (!out[need]) throw new Error(`missing --${need}`);
  }
  if (!/^[a-z_][a-z0-9_]*$/.test(out.name)) throw new Error('--name must be a C identifier');
  return out;
}

function walk(dir) {
  const files = [];
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    const st = statSync(full);
    if (st.isDirectory()) files.push(...walk(full));
    else if (st.isFile()) files.push(full);
  }
  return files;
}

export function cspHash(bytes) {
  return `'sha256-${createHash('sha256').update(bytes).digest('base64')}'`;
}

// Inline <script> (without src) and <style> element bodies of a page.
export function inlineHashes(html) {
  const scripts = [];
  const styles = [];
  for (const m of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi)) {
    if (/\bsrc\s*=/i.test(m[1]) || m[2].length === 0) continue;
    scripts.push(cspHash(Buffer.from(m[2], 'utf8')));
  }
  for (const m of html.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style\s*>/gi)) {
    if (m[1].length === 0) continue;
    styles.push(cspHash(Buffer.from(m[1], 'utf8')));
  }
  return { scripts, styles };
}

function cString(s) {
  return JSON.stringify(s); // keys are UTF-8 paths; JSON escapes are valid C++ escapes for these
}

function decodeIcon(path) {
  const png = PNG.sync.read(readFileSync(path));
  if (png.width !== 32 || png.height !== 32) throw new Error(`${path}: the window icon must be 32x32, got ${png.width}x${png.height}`);
  return png.data; // RGBA, rows from the top
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const dist = resolve(args.dist);
  const files = walk(dist);
  // Compressed streams are kept by content hash between runs, so a rebuild
  // only compresses the files that changed.
  const cacheDir = join(args.out, 'brotli-cache');
  mkdirSync(cacheDir, { recursive: true });
  const entries = files.map((full) => {
    const key = '/' + relative(dist, full).split(sep).join('/');
    const raw = readFileSync(full);
    const cached = join(cacheDir, createHash('sha256').update(raw).digest('hex') + '.br');
    const reused = args['reuse-cache'] ? join(args['reuse-cache'], basename(cached)) : null;
    let packed;
    if (existsSync(cached)) {
      packed = readFileSync(cached);
    } else if (reused && existsSync(reused)) {
      packed = readFileSync(reused);
    } else {
      packed = brotliCompressSync(raw, {
        params: { [zc.BROTLI_PARAM_QUALITY]: 11, [zc.BROTLI_PARAM_SIZE_HINT]: raw.length },
      });
      writeFileSync(cached + '.tmp', packed);
      renameSync(cached + '.tmp', cached);
    }
    return { key, raw, packed };
  });
  if (!entries.some((e) => e.key === '/index.html')) throw new Error(`${dist} has no index.html`);

  const scriptHashes = entries.filter((e) => /\.m?js$/.test(e.key)).map((e) => cspHash(e.raw));
  const pages = entries.filter((e) => e.key.endsWith('.html')).map((e) => ({ key: e.key, ...inlineHashes(e.raw.toString('utf8')) }));

  const { seed, displacements, slots } = buildPerfectHash(entries.map((e) => e.key));
  let offset = 0;
  const blobParts = [];
  const located = entries.map((e) => {
    const at = offset;
    blobParts.push(e.packed);
    offset += e.packed.length;
    return { ...e, offset: at };
  });
  const icon = decodeIcon(args.icon);

  mkdirSync(args.out, { recursive: true });
  const blobPath = resolve(join(args.out, `${args.name}.blob`));
  const sym = `vexlorin_${args.name}_blob`;
  const asm = [
    '    .section .rodata',
    `    .global ${sym}`,
    `    .type ${sym}, @object`,
    '    .balign 16',
    `${sym}:`,
    `    .incbin ${JSON.stringify(blobPath)}`,
    `    .size ${sym}, ${offset}`,
    '    .byte 0',
    '    .section .note.GNU-stack,"",@progbits',
    '',
  ].join('\n');

  const list = (items) => (items.length ? items.map(cString).join(', ') : '');
  const pageDecls = pages
    .map((p, i) =>
      [
        `constexpr std::string_view k_page${i}_scripts[] = {${list(p.scripts)}${p.scripts.length ? '' : '""'}};`,
        `constexpr std::string_view k_page${i}_styles[] = {${list(p.styles)}${p.styles.length ? '' : '""'}};`,
      ].join('\n'),
    )
    .join('\n');
  const pageRows = pages
    .map(
      (p, i) =>
        `    {${cString(p.key)}, std::span<const std::string_view>(k_page${i}_scripts, ${p.scripts.length}), std::span<const std::string_view>(k_page${i}_styles, ${p.styles.length})},`,
    )
    .join('\n');

  const cpp = `// Generated by manifest/tools/pack-assets.mjs from the front-end build. Do not edit.
#include "asset_table.hpp"

extern "C" const unsigned char ${sym}[];

namespace vexlorin::manifest {
namespace {

constexpr asset_entry k_entries[] = {
${slots
  .map((i) => {
    const e = located[i];
    return `    {${cString(e.key)}, ${e.offset}u, ${e.packed.length}u, ${e.raw.length}u},`;
  })
  .join('\n')}
};

constexpr std::uint32_t k_displacements[] = {${displacements.join(', ')}};

constexpr std::string_view k_script_hashes[] = {${list(scriptHashes)}${scriptHashes.length ? '' : '""'}};

${pageDecls}

constexpr page_hashes k_pages[] = {
${pageRows}
};

constexpr std::uint8_t k_window_icon[] = {${Array.from(icon).join(',')}};

} // namespace

const asset_table& ${args.name}() {
    static const asset_table table{
        std::span<const asset_entry>(k_entries, ${entries.length}),
        std::span<const std::uint32_t>(k_displacements, ${displacements.length}),
        ${seed}u,
        ${sym},
        std::span<const std::string_view>(k_script_hashes, ${scriptHashes.length}),
        std::span<const page_hashes>(k_pages, ${pages.length}),
        window_icon{32, 32, std::span<const std::uint8_t>(k_window_icon, sizeof k_window_icon)},
    };
    return table;
}

} // namespace vexlorin::manifest
`;
  // Write through temporary names so an interrupted build never leaves a
  // half-written table behind.
  const writeAtomic = (path, data) => {
    writeFileSync(path + '.tmp', data);
    renameSync(path + '.tmp', path);
  };
  writeAtomic(blobPath, Buffer.concat(blobParts));
  writeAtomic(join(args.out, `${args.name}.S`), asm);
  writeAtomic(join(args.out, `${args.name}.cpp`), cpp);
  writeAtomic(
    join(args.out, `${args.name}_embedded.cpp`),
    `// Generated by manifest/tools/pack-assets.mjs. Do not edit.
#include "asset_table.hpp"

namespace vexlorin::manifest {

const asset_table& ${args.name}();
const asset_table& embedded_asset_table() { return ${args.name}(); }

} // namespace vexlorin::manifest
`,
  );
  const total = entries.reduce((n, e) => n + e.raw.length, 0);
  console.log(`packed ${entries.length} files (${total} bytes, ${offset} compressed, ${scriptHashes.length} scripts) into ${args.name}`);
}

if (import.meta.url === `file://${process.argv[1]}`) {
  try {
    main();
  } catch (err) {
    console.error(`pack-assets: ${err.message}`);
    process.exit(1);
  }
}
