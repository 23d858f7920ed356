// Test pages: each folder under testing/browser/harnesses/ holds the module
// script (harness.ts or harness.tsx) of one page, and may hold stand-ins.ts,
// whose `standIns` names modules of the page (repository paths) to build with
// a test module in their place. `serveHarness` builds the product page with
// the harness module in place of the page's main module, with the front
// end's own build configuration, into a fresh temporary directory and serves
// it on loopback; `close` stops serving and removes the build.

import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { build, type Plugin } from 'vite';
import { repoRoot, serveDist } from './browser';

const harnesses = join(repoRoot, 'testing/browser/harnesses');

// Resolves every import of a replaced module, however it is written, to its stand-in.
function standInPlugin(standIns: Record<string, string>): Plugin {
  const replaced = new Map(Object.entries(standIns).map(([from, to]) => [join(repoRoot, from), join(repoRoot, to)]));
  return {
    name: 'harness-stand-ins',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true });
      return resolved ? (replaced.get(resolved.id) ?? null) : null;
    },
  };
}

async function standInsOf(name: string): Promise<Record<string, string>> {
  const file = join(harnesses, name, 'stand-ins.ts');
  if (!existsSync(file)) return {};
  return ((await import(pathToFileURL(file).href)) as { standIns: Record<string, string> }).standIns;
}

export async function serveHarness(name: string): Promise<{ url: string; close(): Promise<void> }> {
  const dir = mkdtempSync(join(tmpdir(), `vexlorin-${name}-harness-`));
  const remove = () => rmSync(dir, { recursive: true, force: true });
  try {
    await build({
      configFile: join(repoRoot, 'vite.config.ts'),
      plugins: [standInPlugin(await standInsOf(name))],
      resolve: { alias: [{ find: '/ui/app/main.tsx', replacement: join(harnesses, name, 'harness') }] },
      logLevel: 'warn',
      build: { outDir: dir, emptyOutDir: true },
    });
    const site = await serveDist(dir);
    return {
      url: site.url,
      async close() {
        await site.close();
        remove();
      },
    };
  } catch (err) {
    remove();
    throw err;
  }
}
