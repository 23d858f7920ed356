// The encryption module of the Matrix client library is about 8 MB of
// WebAssembly. The web engine validates and compiles it largely on the thread
// that asks for it, which on the page's own thread would compete with loading
// and evaluating the page's module graph. The page's first script (written
// into the page by vite/crypto-wasm-binding.ts) starts a worker that compiles
// it while the graph loads; the library's initialisation then instantiates
// the compiled module here. Where the worker delivers none, the page compiles
// the module itself.
import cryptoWasmUrl from 'matrix-sdk-crypto-wasm-binary?url';

/** What the page's first script leaves for the main module: the worker's reply, or null. */
export const EARLY_COMPILE_KEY = '__vexlorinCryptoModule';

let compiling: Promise<WebAssembly.Module> | null = null;

async function compile(): Promise<WebAssembly.Module> {
  const early: unknown = (globalThis as Record<string, unknown>)[EARLY_COMPILE_KEY];
  if (early instanceof Promise) {
    const reply: unknown = await early.catch(() => null);
    const module = (reply as { module?: unknown } | null)?.module;
    if (module instanceof WebAssembly.Module) return module;
  }
  return WebAssembly.compileStreaming(fetch(cryptoWasmUrl));
}

/** The compiled encryption module, once per page; every call returns the same promise. */
export function compiledCryptoModule(): Promise<WebAssembly.Module> {
  compiling ??= compile();
  return compiling;
}
