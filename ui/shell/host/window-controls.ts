// Window controls of the host window that shows this page. Loaded on demand,
// in the background, by start-up and by the decoration switch.
import { invokeHost, type HostResult } from './host-bridge';

export const MAIN_WINDOW_LABEL = 'main';

export interface WindowHandle {
  readonly label: string;
  setDecorations(on: boolean): Promise<HostResult<null>>;
  minimize(): Promise<HostResult<null>>;
  toggleMaximize(): Promise<HostResult<null>>;
  close(): Promise<HostResult<null>>;
  startDragging(): Promise<HostResult<null>>;
}

export function currentWindow(): WindowHandle {
  const label = MAIN_WINDOW_LABEL;
  return {
    label,
    setDecorations: (on) => invokeHost('plugin:window|set_decorations', { label, value: on }),
    minimize: () => invokeHost('plugin:window|minimize', { label }),
    toggleMaximize: () => invokeHost('plugin:window|toggle_maximize', { label }),
    close: () => invokeHost('plugin:window|close', { label }),
    startDragging: () => invokeHost('plugin:window|start_dragging', { label }),
  };
}
