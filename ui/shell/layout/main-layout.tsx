import { useEffect, useState } from 'react';
import { useLayoutMode } from '../platform/use-layout-mode';
import { roomsLink } from '../slots/rooms';
import { useUiStore } from '../stores/ui-store';
import { DesktopLayout } from './desktop-layout';
import { shortcutsFor } from './logic/shortcuts';
import { MobileLayout } from './mobile-layout';

/**
 * What a signed-in user sees once synced: the desktop or the mobile
 * arrangement, and the global keyboard shortcuts in both.
 */
export function MainLayout() {
  const mode = useLayoutMode();
  const [quickSwitcherOpen, setQuickSwitcherOpen] = useState(false);

  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      const found = shortcutsFor(e);
      if (found.length === 0) return;
      e.preventDefault();
      for (const shortcut of found) {
        if (shortcut === 'quickSwitcher') setQuickSwitcherOpen((open) => !open);
        else if (shortcut === 'globalSearch') useUiStore.getState().toggleGlobalSearch();
        else useUiStore.getState().openMediaBrowser();
      }
    };
    document.addEventListener('keydown', onKeyDown);
    return () => document.removeEventListener('keydown', onKeyDown);
  }, []);

  if (mode === 'mobile') return <MobileLayout />;
  return (
    <DesktopLayout
      quickSwitcherOpen={quickSwitcherOpen}
      onCloseQuickSwitcher={() => setQuickSwitcherOpen(false)}
      onSearchResult={(roomId, eventId) => {
        roomsLink().selectRoom(roomId);
        useUiStore.getState().setJumpToMessage({ roomId, eventId });
      }}
    />
  );
}
