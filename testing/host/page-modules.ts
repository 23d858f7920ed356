import { readFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import ts from 'typescript';

const repoRoot = resolve(import.meta.dirname, '../..');

// The page-side host modules (ui/shell/host) as one classic script that sets
// `window.__hostModules` = { bridge, fetch, file }, for scripts injected into
// a host-served page.
export function hostModulesScript(): string {
  const modules: Record<string, string> = {};
  for (const name of ['host-bridge', 'host-file', 'host-fetch']) {
    const source = readFileSync(join(repoRoot, 'ui/shell/host', `${name}.ts`), 'utf8');
    modules[`./${name}`] = ts.transpileModule(source, {
      compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
    }).outputText;
  }
  const table = Object.entries(modules)
    .map(([name, code]) => `${JSON.stringify(name)}: (exports, require) => {\n${code}\n}`)
    .join(',\n');
  return `(() => {
  const sources = {${table}};
  const cache = {};
  const require = (name) => {
    if (!cache[name]) { cache[name] = {}; sources[name](cache[name], require); }
    return cache[name];
  };
  window.__hostModules = { bridge: require('./host-bridge'), fetch: require('./host-fetch'), file: require('./host-file') };
})();\n`;
}

// Self-contained front-end modules (no imports beyond each other) as one
// classic script that sets `window[name]` to the entry module's exports, for
// running shared test tables in a host-served page. `files` maps each module's
// import specifier to its path under the repository; the first is the entry.
export function pageModulesScript(name: string, files: Record<string, string>): string {
  const table = Object.entries(files)
    .map(([spec, path]) => {
      const code = ts.transpileModule(readFileSync(join(repoRoot, path), 'utf8'), {
        compilerOptions: { module: ts.ModuleKind.CommonJS, target: ts.ScriptTarget.ES2022 },
      }).outputText;
      return `${JSON.stringify(spec)}: (exports, require) => {\n${code}\n}`;
    })
    .join(',\n');
  const entry = JSON.stringify(Object.keys(files)[0]);
  return `(() => {
  const sources = {${table}};
  const cache = {};
  const require = (spec) => {
    if (!cache[spec]) { cache[spec] = {}; sources[spec](cache[spec], require); }
    return cache[spec];
  };
  window[${JSON.stringify(name)}] = require(${entry});
})();\n`;
}
