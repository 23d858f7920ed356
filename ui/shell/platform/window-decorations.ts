import { isHost } from '../host/host-bridge';
import { hidesNativeDecorations } from './logic/layout-mode';
import { detectPlatform } from './platform';

/**
 * Switches the native window decorations off where the page draws its own
 * title bar. Every failure is logged and leaves the native ones in place.
 */
export async function hideNativeDecorations(): Promise<void> {
  if (!isHost()) return;
  try {
    const platform = await detectPlatform();
    if (!hidesNativeDecorations(platform)) return;
    const { currentWindow } = await import('../host/window-controls');
    const result = await currentWindow().setDecorations(false);
    if (!result.ok) console.warn('[platform] Failed to hide native decorations:', result.error);
  } catch (err) {
    console.warn('[platform] Failed to hide native decorations:', err);
  }
}
