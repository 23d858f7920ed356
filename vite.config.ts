import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { fileURLToPath } from 'node:url';
import { buildDefines } from './build-settings';

const uiRoot = fileURLToPath(new URL('./ui/assets', import.meta.url));

// The page lives in ui/assets; the production build goes to dist/ at the
// repository root, which the host packs into its asset table.
export default defineConfig({
  root: uiRoot,
  base: '/',
  publicDir: fileURLToPath(new URL('./ui/assets/public', import.meta.url)),
  plugins: [react()],
  define: buildDefines(),
  resolve: {
    alias: { '@': fileURLToPath(new URL('./ui', import.meta.url)) },
  },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 10_000,
  },
  server: { port: 1420, strictPort: true },
});
