import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { emojiAssets } from './vite/emoji-assets.js';
import { buildDefines } from './vite/build-settings.js';

// Unit tests: everything named *.test.ts(x) beside the code or under tests/unit.
// Browser tests (tests/browser) run through vitest.browser.config.ts.
export default defineConfig({
  // The emoji image list is a build-time module the primitives import.
  plugins: [emojiAssets()],
  define: buildDefines(),
  resolve: {
    alias: { '@': fileURLToPath(new URL('./ui', import.meta.url)) },
  },
  test: {
    include: ['ui/**/*.test.{ts,tsx}', 'tests/unit/**/*.test.{ts,tsx}', 'testing/**/*.test.ts', 'manifest/**/*.test.{ts,mjs}'],
    environment: 'node',
    testTimeout: 20_000,
  },
});
