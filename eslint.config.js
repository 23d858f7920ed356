// Lint rules for the front end, its tests and the test servers. Formatting is
// Prettier's job (.prettierrc.json); these rules are about correctness and
// about which module may import which.
import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';
import { importX } from 'eslint-plugin-import-x';
import { createTypeScriptImportResolver } from 'eslint-import-resolver-typescript';
import reactHooks from 'eslint-plugin-react-hooks';

// The front end's areas in build order. An area imports only areas before it;
// an earlier area reaches a later one only through what the later one plugs
// in: slots (ui/shell/slots), seams (each area's seams.ts) and
// ui/session/session-links.ts. Above them all, ui/app (the composition root)
// imports every area's register module; no area imports ui/app.
const AREAS = [
  'shell',
  'session',
  'sync',
  'media',
  'navigation',
  'composer',
  'conversation',
  'encryption',
  'calls',
  'settings',
  'admin',
  'identity',
  'landing',
];

const areaZones = AREAS.map((area, i) => ({
  target: `./ui/${area}`,
  from: [...AREAS.slice(i + 1).map((later) => `./ui/${later}`), './ui/app'],
  message: `ui/${area} comes earlier in the build order: reach a later area through a slot, a seam or session-links.ts.`,
}));

// One public face per area: another area (or ui/app) imports an area only
// through its index.ts, and its types through types.ts. The shell is the
// shared kernel (primitives, stores, slots, texts): areas import its modules
// file by file. ui/app, the composition root, also imports each register
// module. An area's own files import each other by relative path, never
// through their own index.
const FACE = ['./index.ts', './types.ts'];
const faceZones = AREAS.filter((area) => area !== 'shell').flatMap((area) => [
  ...AREAS.filter((other) => other !== area).map((other) => ({
    target: `./ui/${other}`,
    from: `./ui/${area}`,
    except: FACE,
    message: `Import ui/${area} through its public face: '@/${area}' (index.ts) or '@/${area}/types'.`,
  })),
  {
    target: './ui/app',
    from: `./ui/${area}`,
    except: [...FACE, './register.ts', './register.tsx'],
    message: `ui/app imports ui/${area} through '@/${area}/register', '@/${area}' or '@/${area}/types'.`,
  },
]);

export default tseslint.config(
  {
    ignores: ['dist/', 'build/', 'build-*/', '.node22/', 'node_modules/', 'host/', 'ui/assets/public/'],
  },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx,js,mjs}'],
    plugins: { 'import-x': importX },
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'module',
      // The tree holds the page (browser), its tests and the test servers
      // (Node); TypeScript checks the names in .ts files.
      globals: { ...globals.browser, ...globals.node },
    },
    settings: {
      // Which files the import rules read, and how (TypeScript's parser for
      // TypeScript); imports resolve as TypeScript resolves them ("@/...").
      'import-x/extensions': importX.flatConfigs.typescript.settings['import-x/extensions'],
      'import-x/parsers': importX.flatConfigs.typescript.settings['import-x/parsers'],
      'import-x/resolver-next': [createTypeScriptImportResolver({ project: './tsconfig.json' })],
    },
    rules: {
      // A variable that closures declared before its one assignment read
      // cannot be a const declared at that assignment.
      'prefer-const': ['error', { ignoreReadBeforeAssign: true }],
      'import-x/no-cycle': 'error',
      'import-x/no-self-import': 'error',
      'import-x/no-restricted-paths': ['error', { zones: [...areaZones, ...faceZones] }],
      // A leading underscore marks a parameter or binding kept for its place
      // (a stand-in with the real function's signature, a skipped tuple item).
      '@typescript-eslint/no-unused-vars': [
        'error',
        { argsIgnorePattern: '^_', varsIgnorePattern: '^_', caughtErrorsIgnorePattern: '^_', destructuredArrayIgnorePattern: '^_' },
      ],
    },
  },
  {
    files: ['**/*.{ts,tsx}'],
    rules: {
      // Off: TypeScript itself reports unknown names, with the project's own
      // globals and ambient declarations, which this rule does not know.
      'no-undef': 'off',
    },
  },
  {
    // The page's own code: rules that need the type checker, and React's.
    files: ['ui/**/*.{ts,tsx}'],
    plugins: { 'react-hooks': reactHooks },
    languageOptions: {
      parserOptions: { projectService: true, tsconfigRootDir: import.meta.dirname },
    },
    rules: {
      '@typescript-eslint/no-floating-promises': 'error',
      '@typescript-eslint/no-misused-promises': 'error',
      '@typescript-eslint/await-thenable': 'error',
      'react-hooks/rules-of-hooks': 'error',
    },
  },
  {
    // The page reaches the host only through ui/shell/host/host-bridge.ts.
    files: ['ui/**/*.{ts,tsx}'],
    ignores: ['ui/shell/host/host-bridge.ts', 'ui/**/test-support/**', 'ui/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-syntax': [
        'error',
        {
          selector: "Identifier[name='__HOST_BRIDGE__'], Literal[value='__HOST_BRIDGE__']",
          message: 'Call the host through ui/shell/host/host-bridge.ts (invokeHost, callHost).',
        },
      ],
    },
  },
  {
    // The main module is the page's composition root: it imports every
    // area's register module so that each plugs itself in before start-up.
    files: ['ui/app/**'],
    rules: { 'import-x/no-restricted-paths': ['error', { zones: faceZones }] },
  },
  {
    // Off in test code and the test servers: they handle arbitrary JSON of
    // the Matrix protocol and stand in for library types on purpose.
    files: ['**/*.test.{ts,tsx,mjs}', 'tests/**', 'testing/**', 'bench/**', '**/test-support/**'],
    rules: { '@typescript-eslint/no-explicit-any': 'off' },
  },
);
