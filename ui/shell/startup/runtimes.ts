// Libraries that finish their set-up asynchronously before the main module's
// body runs. They are awaited together.

type RuntimeInit = () => Promise<void>;

const runtimes: RuntimeInit[] = [];

/** The session layer registers its runtime here (the Matrix client library and its crypto module). */
export function registerRuntime(init: RuntimeInit): void {
  runtimes.push(init);
}

// The UI component runtime and its router are ready as soon as they are
// imported; they need no asynchronous set-up.
const uiRuntime: RuntimeInit = () => Promise.resolve();

export function whenRuntimesReady(): Promise<void> {
  return Promise.all([uiRuntime(), ...runtimes.map((init) => init())]).then(() => undefined);
}
