import { useEffect, useRef, useState } from 'react';
import { useLayoutMode } from '../platform/use-layout-mode';
import { alwaysOnTopShown } from '../primitives/escape-layer';
import { roomsLink } from '../slots/rooms';
import { useUiStore } from '../stores/ui-store';
import { DesktopLayout } from './desktop-layout';
import { overlaysAfter, shortcutsFor } from './logic/shortcuts';
import { MobileLayout } from './mobile-layout';

/**
 * What a signed-in user sees once synced: the desktop or the mobile
 * arrangement, and the global keyboard shortcuts in both.
 */
export function MainLayout() {
  const mode = useLayoutMode();
  const [quickSwitcherOpen, setQuickSwitcherOpen] = useState(false);
  // What the key listener last made of the flag, read before the next render.
  const switcherShown = useRef(false);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const found = shortcutsFor(e);
      if (found.length === 0) return;
      e.preventDefault();
      // What they open would lie beneath the dialog that waits for an answer.
      if (alwaysOnTopShown()) return;
      for (const shortcut of found) {
        const ui = useUiStore.getState();
        const next = overlaysAfter(shortcut, { quickSwitcher: switcherShown.current, globalSearch: ui.showGlobalSearch });
        switcherShown.current = next.quickSwitcher;
        setQuickSwitcherOpen(next.quickSwitcher);
        if (next.globalSearch !== ui.showGlobalSearch) ui.toggleGlobalSearch();
        if (shortcut === 'mediaBrowser') ui.openMediaBrowser();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  if (mode === 'mobile') return <MobileLayout />;
  return (
    <DesktopLayout
      quickSwitcherOpen={quickSwitcherOpen}
      onCloseQuickSwitcher={() => {
        switcherShown.current = false;
        setQuickSwitcherOpen(false);
      }}
      onSearchResult={(roomId, eventId) => {
        roomsLink().selectRoom(roomId);
        useUiStore.getState().setJumpToMessage({ roomId, eventId });
      }}
    />
  );
}
