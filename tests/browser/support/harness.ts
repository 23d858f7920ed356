// Test pages: each folder under tests/browser/harnesses/ holds the module
// script (harness.ts or harness.tsx) of one page. `serveHarness` builds the
// product page with that module in place of the page's main module, with the
// front end's own build configuration, into a fresh temporary directory and
// serves it on loopback; `close` stops serving and removes the build.

import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { build } from 'vite';
import { repoRoot, serveDist } from './browser';

const harnesses = join(repoRoot, 'tests/browser/harnesses');

export async function serveHarness(name: string): Promise<{ url: string; close(): Promise<void> }> {
  const dir = mkdtempSync(join(tmpdir(), `vexlorin-${name}-harness-`));
  const remove = () => rmSync(dir, { recursive: true, force: true });
  try {
    await build({
      configFile: join(repoRoot, 'vite.config.ts'),
      resolve: { alias: [{ find: '/ui/shell/main.tsx', replacement: join(harnesses, name, 'harness') }] },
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
