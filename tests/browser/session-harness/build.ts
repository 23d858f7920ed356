import { build } from 'vite';
import react from '@vitejs/plugin-react';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDefines } from '../../../vite/build-settings';

// Builds the session page into a fresh directory and returns it.
export async function buildSessionHarness(): Promise<string> {
  const outDir = mkdtempSync(join(tmpdir(), 'vexlorin-session-page-'));
  await build({
    configFile: false,
    logLevel: 'warn',
    root: import.meta.dirname,
    base: '/',
    plugins: [react()],
    define: buildDefines(),
    build: { outDir, emptyOutDir: true, target: 'es2022', sourcemap: false, chunkSizeWarningLimit: 10_000 },
  });
  return outDir;
}
