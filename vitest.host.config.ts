import { defineConfig } from 'vitest/config';

// Host tests: the built executables in a real window under Xvfb.
export default defineConfig({
  test: {
    include: ['tests/host/**/*.test.ts'],
    environment: 'node',
    testTimeout: 90_000,
    hookTimeout: 60_000,
    maxWorkers: 2,
    // Each test starts real processes (Xvfb, a private D-Bus, the host and its
    // web engine, the test homeserver) and waits on them in real time; on a
    // loaded two-core machine a start can miss a wait. Such a test gets one
    // more try; the first failure stays in the output.
    retry: 1,
  },
});
