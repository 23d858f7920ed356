// The handle of the host window for the title bar. It is absent in a plain
// browser and until the window-control module has loaded.
import type { WindowHandle } from '../host/window-controls';

let handle: WindowHandle | null = null;

export function windowHandle(): WindowHandle | null {
  return handle;
}

/** Loads the window-control module in the background; failures leave no handle. */
export function loadWindowHandle(): Promise<void> {
  return import('../host/window-controls').then(
    ({ currentWindow }) => {
      handle = currentWindow();
    },
    (err) => {
      console.warn('[platform] Window controls failed to load:', err);
    },
  );
}
