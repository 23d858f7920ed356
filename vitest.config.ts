import { defineConfig } from 'vitest/config';
import { fileURLToPath } from 'node:url';
import { buildDefines } from './build-settings';

// Unit tests: everything named *.test.ts(x) beside the code or under tests/unit.
// Browser tests (tests/browser) run through vitest.browser.config.ts.
export default defineConfig({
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
