import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

// The library's loader: counts its calls and answers with `outcome`. A plain
// function, not a spy: a spy watches the promises it returns, which would
// hide a rejection that nothing else handles.
const loader = { calls: 0, outcome: (): Promise<void> => Promise.resolve() };
vi.mock('@matrix-org/matrix-sdk-crypto-wasm', () => ({
  initAsync: () => {
    loader.calls++;
    return loader.outcome();
  },
}));

const unhandled: unknown[] = [];
const onUnhandled = (reason: unknown) => unhandled.push(reason);

beforeEach(() => {
  vi.resetModules();
  loader.calls = 0;
  unhandled.length = 0;
  process.on('unhandledRejection', onUnhandled);
});
afterEach(() => {
  process.off('unhandledRejection', onUnhandled);
});

// Lets the event loop report rejections nobody handled.
const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

describe('the encryption module starts loading when the main module imports its starter', () => {
  test('importing the starter loads it once; start-up awaits that same load', async () => {
    let finish!: () => void;
    const pending = new Promise<void>((resolve) => (finish = resolve));
    loader.outcome = () => pending;
    await import('./start-encryption-runtime');
    expect(loader.calls).toBe(1);

    const { initMatrixRuntime } = await import('./encryption-runtime');
    let ready = false;
    const awaited = initMatrixRuntime().then(() => (ready = true));
    await settle();
    expect(ready).toBe(false);
    finish();
    await awaited;
    expect(ready).toBe(true);
    expect(loader.calls).toBe(1);
  });

  test('a failed load is reported to whoever awaits it, and is not an unhandled rejection before that', async () => {
    loader.outcome = () => Promise.reject(new Error('WebAssembly.instantiateStreaming: bad module'));
    await import('./start-encryption-runtime');
    await settle();
    expect(unhandled).toEqual([]);

    const { initMatrixRuntime } = await import('./encryption-runtime');
    await expect(initMatrixRuntime()).rejects.toThrow('bad module');
    expect(loader.calls).toBe(1);
  });
});
