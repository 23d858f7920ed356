import { defineConfig } from 'vitest/config';

// Browser tests drive Debian's chromium through playwright-core against the
// built page (dist/) served on loopback; the drivers and test pages are in testing/browser.
export default defineConfig({
  test: {
    include: ['tests/browser/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    hookTimeout: 60_000,
    fileParallelism: false,
  },
});
