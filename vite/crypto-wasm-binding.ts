// Gives the Matrix library's encryption module to the page as its own build
// of the WebAssembly binding. The library ships an entry for bundlers that load
// WebAssembly as a module (its "wasm-esm" entry, which imports the .wasm file
// when initialised); this plugin answers that import with a module that
// instantiates the module compiled by ui/session/crypto-module.ts and exports
// the instance's exports by name, as the library's bindings expect.
//
// The compilation starts in the page's first script, an inline one at the top
// of its head: it runs while the parser reads the page, before any module has
// loaded, and starts a worker that fetches and compiles the WebAssembly on a
// thread of its own. Its reply (the compiled module) waits in a promise for the
// main module.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import type { Plugin } from 'vite';

const packageName = '@matrix-org/matrix-sdk-crypto-wasm';
const bindingId = '\0vexlorin-crypto-wasm-binding';
const wasmAlias = 'matrix-sdk-crypto-wasm-binary';
const earlyKey = '__vexlorinCryptoModule'; // EARLY_COMPILE_KEY in ui/session/crypto-module.ts

const workerSource = `self.onmessage = function (event) {
  WebAssembly.compileStreaming(fetch(event.data.url)).then(
    function (module) { self.postMessage({ module: module }); },
    function (error) { self.postMessage({ error: String(error) }); }
  );
};
`;

function earlyScript(workerUrl: string, wasmUrl: string): string {
  return `window.${earlyKey} = new Promise(function (resolve) {
  try {
    var worker = new Worker(${JSON.stringify(workerUrl)});
    var done = function (reply) { worker.terminate(); resolve(reply); };
    worker.onmessage = function (event) { done(event.data); };
    worker.onerror = worker.onmessageerror = function () { done(null); };
    worker.postMessage({ url: new URL(${JSON.stringify(wasmUrl)}, location.href).href });
  } catch (error) {
    resolve(null);
  }
});`;
}

export function cryptoWasmBinding(compilerModule: string): Plugin {
  const packageDir = dirname(createRequire(import.meta.url).resolve(packageName));
  const esmEntry = join(packageDir, 'index-wasm-esm.mjs');
  const wasmFile = join(packageDir, 'pkg', 'matrix_sdk_crypto_wasm_bg.wasm');
  const bindingsFile = join(packageDir, 'pkg', 'matrix_sdk_crypto_wasm_bg.js');
  let workerRef = '';
  return {
    name: 'vexlorin-crypto-wasm-binding',
    apply: 'build',
    enforce: 'pre',
    buildStart() {
      workerRef = this.emitFile({ type: 'asset', name: 'crypto-module-worker.js', source: workerSource });
    },
    transformIndexHtml: {
      order: 'post',
      handler(_html, ctx) {
        const bundle = Object.values(ctx.bundle ?? {});
        const wasm = bundle.find((f) => f.type === 'asset' && f.names.includes('matrix_sdk_crypto_wasm_bg.wasm'));
        const worker = bundle.find((f) => f.type === 'asset' && f.names.includes('crypto-module-worker.js'));
        // A page built without the encryption module (a test page whose session
        // layer is stood in for) has nothing to compile early.
        if (!wasm) return [];
        if (!worker || !workerRef) throw new Error('the build has the encryption module but no compiler for it');
        return [{ tag: 'script', children: earlyScript(`/${worker.fileName}`, `/${wasm.fileName}`), injectTo: 'head-prepend' }];
      },
    },
    resolveId(source, importer) {
      if (source === packageName) return esmEntry;
      // The compiler's own `?url` import of the WebAssembly file.
      if (source === `${wasmAlias}?url`) return `${wasmFile}?url`;
      if (source === './pkg/matrix_sdk_crypto_wasm_bg.wasm' && importer === esmEntry) return bindingId;
      return null;
    },
    load(id) {
      if (id !== bindingId) return null;
      const names = WebAssembly.Module.exports(new WebAssembly.Module(readFileSync(wasmFile))).map((e) => e.name);
      const bad = names.find((name) => !/^[A-Za-z_$][\w$]*$/.test(name));
      if (bad) throw new Error(`the encryption module exports a name that is no identifier: ${bad}`);
      return [
        `import * as bindings from ${JSON.stringify(bindingsFile)};`,
        `import { compiledCryptoModule } from ${JSON.stringify(compilerModule)};`,
        `const { exports } = await WebAssembly.instantiate(await compiledCryptoModule(), { './matrix_sdk_crypto_wasm_bg.js': bindings });`,
        `export const { ${names.join(', ')} } = exports;`,
      ].join('\n');
    },
  };
}
