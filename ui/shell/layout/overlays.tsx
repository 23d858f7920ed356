import { Suspense } from 'react';
import { OnboardingWizard } from '../onboarding/onboarding-wizard';
import { OverlaySlot } from '../slots/panels';
import { useSettingsStore } from '../stores/settings-store';
import { useUiStore } from '../stores/ui-store';
import { NoticeList } from './notice-list';
import { PanelErrorBoundary } from './panel-error-boundary';

export interface OverlaysProps {
  /** Desktop only: the quick switcher is open. */
  quickSwitcherOpen?: boolean;
  onCloseQuickSwitcher?(): void;
  onSearchResult(roomId: string, eventId: string): void;
  /** Desktop wraps the dialogs in a boundary; mobile has no panel boundaries. */
  guarded: boolean;
}

export function Overlays({ quickSwitcherOpen, onCloseQuickSwitcher, onSearchResult, guarded }: OverlaysProps) {
  const showGlobalSearch = useUiStore((s) => s.showGlobalSearch);
  const closeGlobalSearch = useUiStore((s) => s.closeGlobalSearch);
  const onboardingCompleted = useSettingsStore((s) => s.onboardingCompleted);

  const dialogs = (
    <>
      <OverlaySlot name="ModalHost" props={{}} />
      <OverlaySlot name="VerificationDialog" props={{}} />
    </>
  );
  return (
    <>
      <OverlaySlot name="CallAudio" props={{}} />
      {guarded ? <PanelErrorBoundary name="Modals">{dialogs}</PanelErrorBoundary> : dialogs}
      <OverlaySlot name="ChannelContextMenu" props={{}} />
      <OverlaySlot name="MessageContextMenu" props={{}} />
      {/* The media browser's provider hands in a lazily loaded view. */}
      <Suspense fallback={null}>
        <OverlaySlot name="MediaBrowserModal" props={{}} />
      </Suspense>
      {!onboardingCompleted && <OnboardingWizard />}
      {/* Opened by a shortcut from anywhere: above every dialog, and never both at once. */}
      {showGlobalSearch && <OverlaySlot name="GlobalSearch" props={{ onClose: closeGlobalSearch, onSelect: onSearchResult }} />}
      {quickSwitcherOpen && onCloseQuickSwitcher && <OverlaySlot name="QuickSwitcher" props={{ onClose: onCloseQuickSwitcher }} />}
      <NoticeList />
    </>
  );
}
