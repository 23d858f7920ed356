// A front end built with build settings of a test's own (such as the address
// of a stand-in service on a port only known at run time), packed as the
// build packs the product's, into a shared library that the testing host
// serves instead of its linked-in table (VEXLORIN_TEST_ASSET_LIBRARY). The
// compressed files of the product's table are reused, so only the few files
// that the settings change are compressed again.
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { build } from 'vite';
import { buildDir, repoRoot } from './host';

const run = promisify(execFile);

export interface PackedFrontEnd {
  /** The shared library for VEXLORIN_TEST_ASSET_LIBRARY. */
  library: string;
  remove(): void;
}

/** Builds, packs and compiles the front end with `settings` in the environment of its build. */
export async function packFrontEnd(settings: Record<string, string>): Promise<PackedFrontEnd> {
  const dir = mkdtempSync(join(tmpdir(), 'vexlorin-packed-'));
  const remove = () => rmSync(dir, { recursive: true, force: true });
  try {
    const dist = join(dir, 'dist');
    const saved = Object.fromEntries(Object.keys(settings).map((k) => [k, process.env[k]]));
    Object.assign(process.env, settings);
    try {
      await build({ configFile: join(repoRoot, 'vite.config.ts'), logLevel: 'warn', build: { outDir: dist, emptyOutDir: true } });
    } finally {
      for (const [k, v] of Object.entries(saved)) {
        if (v === undefined) delete process.env[k];
        else process.env[k] = v;
      }
    }
    const out = join(dir, 'packed');
    const productCache = join(buildDir, 'manifest/product_assets/brotli-cache');
    await run(process.execPath, [
      join(repoRoot, 'manifest/tools/pack-assets.mjs'),
      ...['--dist', dist, '--icon', join(repoRoot, 'host/icons/32x32.png'), '--out', out, '--name', 'test_assets'],
      ...(existsSync(productCache) ? ['--reuse-cache', productCache] : []),
    ]);
    const entry = join(out, 'entry.cpp');
    writeFileSync(
      entry,
      `#include "asset_table.hpp"
namespace vexlorin::manifest { const asset_table& test_assets(); }
extern "C" const vexlorin::manifest::asset_table* vexlorin_test_asset_table() { return &vexlorin::manifest::test_assets(); }
`,
    );
    const library = join(dir, 'test-assets.so');
    await run(process.env.CXX ?? 'c++', [
      ...['-std=c++20', '-shared', '-fPIC', '-O0', '-I', join(repoRoot, 'manifest/src'), '-o', library],
      ...[join(out, 'test_assets.cpp'), join(out, 'test_assets.S'), entry],
    ]);
    return { library, remove };
  } catch (err) {
    remove();
    throw err;
  }
}
