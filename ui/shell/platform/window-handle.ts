// The handle of the host window for the title bar. It is absent in a plain
// browser and until the window-control module has loaded.
import type { WindowHandle } from '../host/window-controls';
import { listenHost } from '../host/host-bridge';

// The host's event when the window manager asks the window to close (its
// close button, Alt+F4): the page runs the same steps as the title bar's
// close button, then closes the window itself.
export const CLOSE_REQUESTED_EVENT = 'vexlorin://close-requested';

let handle: WindowHandle | null = null;

export function windowHandle(): WindowHandle | null {
  return handle;
}

/** Loads the window-control module in the background; failures leave no handle. */
export function loadWindowHandle(): Promise<void> {
  return import('../host/window-controls').then(
    ({ currentWindow }) => {
      const loaded = currentWindow();
      handle = loaded;
      listenHost(CLOSE_REQUESTED_EVENT, () => {
        void runBeforeWindowClose().then(() => loaded.close());
      });
    },
    (err) => {
      console.warn('[platform] Window controls failed to load:', err);
    },
  );
}

// ---- before the window closes ----

// What must happen before the program ends, e.g. ending a session that will
// not be restored. Run when the title bar's close button is pressed, each at
// most `BEFORE_CLOSE_BOUND_MS` together: closing never waits longer.
export const BEFORE_CLOSE_BOUND_MS = 3_000;
const beforeClose = new Set<() => Promise<void>>();

/** Adds a step run before the window closes; returns its removal. */
export function onBeforeWindowClose(step: () => Promise<void>): () => void {
  beforeClose.add(step);
  return () => beforeClose.delete(step);
}

let running: Promise<void> | null = null;

/**
 * Runs the steps together; settles when all have, or at the bound. A close
 * asked for again while they run (the button pressed twice, the window
 * manager's request meanwhile) waits for the same run.
 */
export function runBeforeWindowClose(boundMs = BEFORE_CLOSE_BOUND_MS): Promise<void> {
  running ??= runSteps(boundMs).finally(() => {
    running = null;
  });
  return running;
}

async function runSteps(boundMs: number): Promise<void> {
  if (beforeClose.size === 0) return;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const bound = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, boundMs);
  });
  const steps = Promise.allSettled(
    [...beforeClose].map(async (step) => {
      try {
        await step();
      } catch (err) {
        console.warn('[platform] A step before closing the window failed:', err);
      }
    }),
  ).then(() => undefined);
  try {
    await Promise.race([steps, bound]);
  } finally {
    clearTimeout(timer);
  }
}
