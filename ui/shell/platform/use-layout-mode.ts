import { useSyncExternalStore } from 'react';
import { layoutModeFor, NARROW_VIEWPORT_QUERY, type LayoutMode } from './logic/layout-mode';
import { usePlatform } from './platform';

function subscribeNarrow(onChange: () => void): () => void {
  if (typeof window.matchMedia !== 'function') return () => {};
  const query = window.matchMedia(NARROW_VIEWPORT_QUERY);
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}

function isNarrow(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia(NARROW_VIEWPORT_QUERY).matches;
}

/** The layout mode for the current platform and viewport width. */
export function useLayoutMode(): LayoutMode {
  const platform = usePlatform();
  const narrow = useSyncExternalStore(subscribeNarrow, isNarrow);
  return layoutModeFor(platform, narrow);
}
