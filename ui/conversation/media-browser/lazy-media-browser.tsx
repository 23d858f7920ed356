// The media browser as the layouts mount it: its code is fetched when a
// layout first shows. When that fails, nothing shows while the browser is
// closed; opening it fetches the code again, and a fetch that fails while it
// is open says so in a dialog that closes like the browser.
import { useEffect, useRef, useState } from 'react';
import { lazyView, LoadFailureDialog, type LoadFailureProps } from '@/shell/layout/lazy-view';
import { useMediaBrowserStore } from './media-browser-store';

function MediaBrowserNotLoaded({ retry }: LoadFailureProps) {
  const isOpen = useMediaBrowserStore((s) => s.isOpen);
  // Open when the fetch failed: the user asked for the browser and is told.
  const [telling, setTelling] = useState(isOpen);
  const wasOpen = useRef(isOpen);
  useEffect(() => {
    if (isOpen && !wasOpen.current) retry();
    if (!isOpen) setTelling(false);
    wasOpen.current = isOpen;
  }, [isOpen, retry]);
  if (!isOpen || !telling) return null;
  return <LoadFailureDialog onClose={() => useMediaBrowserStore.getState().closeMediaBrowser()} />;
}

export const LazyMediaBrowser = lazyView<Record<string, never>>(() => import('./media-browser-modal').then((m) => m.default), MediaBrowserNotLoaded);
