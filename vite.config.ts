import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath } from 'node:url';
import { emojiAssets } from './vite/emoji-assets.js';
import { buildDefines } from './vite/build-settings.js';
import { cryptoWasmBinding } from './vite/crypto-wasm-binding.js';

const uiRoot = fileURLToPath(new URL('./ui/assets', import.meta.url));
const uiSources = fileURLToPath(new URL('./ui', import.meta.url));

// The page lives in ui/assets; the production build goes to dist/ at the
// repository root, which the host packs into its asset table.
export default defineConfig({
  root: uiRoot,
  base: '/',
  publicDir: fileURLToPath(new URL('./ui/assets/public', import.meta.url)),
  plugins: [react(), tailwindcss(), emojiAssets(), cryptoWasmBinding(fileURLToPath(new URL('./ui/session/crypto-module.ts', import.meta.url)))],
  define: buildDefines(),
  resolve: {
    alias: [
      // The page (in ui/assets) names its module as "/ui/app/main.tsx".
      { find: /^\/ui\//, replacement: `${uiSources}/` },
      { find: '@', replacement: uiSources },
      // The client library's homoglyph folding, one lookup a character (see the module).
      { find: /^unhomoglyph$/, replacement: fileURLToPath(new URL('./ui/session/unhomoglyph.ts', import.meta.url)) },
    ],
  },
  build: {
    outDir: fileURLToPath(new URL('./dist', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
    sourcemap: false,
    chunkSizeWarningLimit: 10_000,
    rolldownOptions: {
      output: {
        // One chunk per library, each announced by a preload hint in the page.
        codeSplitting: {
          groups: [
            { name: 'react', test: /node_modules[\\/](react|react-dom|scheduler)[\\/]/ },
            { name: 'router', test: /node_modules[\\/](react-router|react-router-dom|cookie|set-cookie-parser)[\\/]/ },
            { name: 'zustand', test: /node_modules[\\/](zustand|use-sync-external-store)[\\/]/ },
            { name: 'i18n', test: /node_modules[\\/](i18next|react-i18next|html-parse-stringify|void-elements)[\\/]/ },
            { name: 'twemoji', test: /node_modules[\\/]@twemoji[\\/]|twemoji-names/ },
          ],
        },
      },
    },
  },
  server: { port: 1420, strictPort: true },
});
