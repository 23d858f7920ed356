import { defineConfig } from 'vitest/config';

// Host tests: the built executables in a real window under Xvfb.
export default defineConfig({
  test: {
    include: ['tests/host/**/*.test.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 60_000,
    maxWorkers: 2,
  },
});
