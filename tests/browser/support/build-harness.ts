// Builds a test page under tests/browser/support/<name>/ with the front end's
// module aliases into a fresh temporary folder, for serveDist.

import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';

const repoRoot = resolve(import.meta.dirname, '../../..');

export async function buildHarness(name: string): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), `vexlorin-${name}-`));
  await build({
    configFile: false,
    root: join(import.meta.dirname, name),
    logLevel: 'warn',
    resolve: { alias: { '@': join(repoRoot, 'ui') } },
    build: { outDir, emptyOutDir: true, target: 'es2022', sourcemap: false, chunkSizeWarningLimit: 10_000 },
  });
  return outDir;
}
