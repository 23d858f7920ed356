import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { EARLY_COMPILE_KEY } from './crypto-module';

vi.mock('matrix-sdk-crypto-wasm-binary?url', () => ({ default: '/assets/crypto.wasm' }));

// The smallest valid WebAssembly module: the magic number and version 1.
const emptyModuleBytes = new Uint8Array([0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00]);
const compiledHere = new WebAssembly.Module(emptyModuleBytes);

const global = globalThis as Record<string, unknown>;

beforeEach(() => {
  vi.resetModules();
  vi.spyOn(WebAssembly, 'compileStreaming').mockResolvedValue(compiledHere);
  vi.stubGlobal(
    'fetch',
    vi.fn(() => Promise.resolve(new Response(emptyModuleBytes))),
  );
});
afterEach(() => {
  delete global[EARLY_COMPILE_KEY];
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('the encryption module is compiled once per page', () => {
  test('the module the early worker compiled is used, and nothing is fetched again', async () => {
    const early = new WebAssembly.Module(emptyModuleBytes);
    global[EARLY_COMPILE_KEY] = Promise.resolve({ module: early });
    const { compiledCryptoModule } = await import('./crypto-module');
    await expect(compiledCryptoModule()).resolves.toBe(early);
    await expect(compiledCryptoModule()).resolves.toBe(early);
    expect(fetch).not.toHaveBeenCalled();
    expect(WebAssembly.compileStreaming).not.toHaveBeenCalled();
  });

  test.each([
    ['no early start', null],
    ['a worker that could not start', () => Promise.resolve(null)],
    ['a worker that failed to compile', () => Promise.resolve({ error: 'CompileError: bad module' })],
    ['a reply that is no module', () => Promise.resolve({ module: { exports: [] } })],
    ['a rejected early start', () => Promise.reject(new Error('gone'))],
  ])('with %s the page compiles the module itself, once', async (_name, early) => {
    if (early) global[EARLY_COMPILE_KEY] = early();
    const { compiledCryptoModule } = await import('./crypto-module');
    await expect(compiledCryptoModule()).resolves.toBe(compiledHere);
    await expect(compiledCryptoModule()).resolves.toBe(compiledHere);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(fetch).toHaveBeenCalledWith('/assets/crypto.wasm');
  });

  test('a failed compilation here is reported to whoever awaits the module', async () => {
    vi.mocked(WebAssembly.compileStreaming).mockRejectedValue(new Error('CompileError: truncated'));
    const { compiledCryptoModule } = await import('./crypto-module');
    await expect(compiledCryptoModule()).rejects.toThrow('truncated');
  });
});
