import { drawsTitleBar } from '../platform/logic/layout-mode';
import { usePlatform } from '../platform/platform';
import { useUiStore } from '../stores/ui-store';
import { Overlays } from './overlays';
import { PanelErrorBoundary } from './panel-error-boundary';
import { Region } from './region';
import { TitleBar } from './title-bar';

export interface DesktopLayoutProps {
  quickSwitcherOpen: boolean;
  onCloseQuickSwitcher(): void;
  onSearchResult(roomId: string, eventId: string): void;
}

export function DesktopLayout({ quickSwitcherOpen, onCloseQuickSwitcher, onSearchResult }: DesktopLayoutProps) {
  const platform = usePlatform();
  const showMemberSidebar = useUiStore((s) => s.showMemberSidebar);
  return (
    <div className="flex h-full w-full flex-col overflow-hidden" data-layout="desktop">
      {drawsTitleBar(platform, 'desktop') && (
        <PanelErrorBoundary name="TitleBar">
          <TitleBar />
        </PanelErrorBoundary>
      )}
      <Region name="VerificationBanner" props={{}} />
      <div className="flex min-h-0 flex-1 overflow-hidden">
        <div className="flex shrink-0 flex-col bg-bg-secondary">
          <div className="flex min-h-0 flex-1">
            <Region name="ServerSidebar" props={{}} className="flex" emptyClassName="w-[4.5rem] bg-bg-tertiary" />
            <Region name="ChannelSidebar" props={{}} className="flex" emptyClassName="w-60" />
          </div>
          <Region name="UserPanel" props={{}} emptyClassName="h-13" />
        </div>
        <Region name="ChatView" props={{}} className="flex min-w-0 flex-1" emptyClassName="flex-1 bg-bg-primary" />
        {showMemberSidebar && <Region name="MemberSidebar" props={{}} className="flex shrink-0" emptyClassName="w-60 bg-bg-secondary" />}
      </div>
      <Overlays guarded quickSwitcherOpen={quickSwitcherOpen} onCloseQuickSwitcher={onCloseQuickSwitcher} onSearchResult={onSearchResult} />
    </div>
  );
}
