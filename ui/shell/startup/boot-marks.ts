// Marks of the page's start-up for the start-up benchmark (bench/startup.mjs):
// the first module evaluated, the libraries' set-up done, the page booted.

export const BOOT_MARKS = {
  firstModule: 'boot:first-module',
  runtimesReady: 'boot:runtimes-ready',
  booted: 'boot:booted',
} as const;

export function bootMark(name: string): void {
  globalThis.performance?.mark?.(name);
}

// Imported first by the main module, so this runs before any other module's body.
bootMark(BOOT_MARKS.firstModule);
