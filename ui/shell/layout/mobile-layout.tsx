import { Suspense, useEffect } from 'react';
import { useTranslation } from 'react-i18next';
import { drawsTitleBar } from '../platform/logic/layout-mode';
import { usePlatform } from '../platform/platform';
import { LogoMark } from '../primitives/logo-mark';
import { PanelSlot } from '../slots/panels';
import { roomsLink } from '../slots/rooms';
import { useNavStackStore, type NavEntry } from '../stores/nav-stack-store';
import { useUiStore } from '../stores/ui-store';
import { chatEntryFor, threadEntryFor } from './logic/mobile-nav';
import { MobileSpaceGrid } from './mobile-space-grid';
import { Overlays } from './overlays';
import { TitleBar } from './title-bar';

function entryTarget(entry: NavEntry): string | null {
  if (entry.type === 'channels') return entry.spaceId;
  if (entry.type === 'chat' || entry.type === 'thread') return entry.roomId;
  return null;
}

function useScreenTitle(entry: NavEntry): string {
  const { t } = useTranslation();
  const name = roomsLink().useRoomName(entryTarget(entry));
  switch (entry.type) {
    case 'servers':
      return t('nav.home');
    case 'channels':
      return name ?? t('nav.directMessages');
    case 'chat':
      return name ?? 'Chat';
    case 'thread':
      return t('chat.startThread');
    case 'settings':
      return t('nav.settings');
  }
}

function Screen({ entry }: { entry: NavEntry }) {
  const nav = useNavStackStore.getState;
  const rooms = roomsLink();
  switch (entry.type) {
    case 'servers':
      return (
        <div className="mobile-scroll flex min-h-0 flex-1 flex-col">
          <div className="min-h-0 flex-1 overflow-y-auto">
            <MobileSpaceGrid
              onSpace={(spaceId) => nav().push({ type: 'channels', spaceId })}
              onHome={() => {
                nav().reset();
                rooms.selectSpace(null);
                rooms.selectRoom(null);
              }}
            />
          </div>
          <PanelSlot name="UserPanel" props={{}} />
        </div>
      );
    case 'channels':
      return <PanelSlot name="ChannelSidebar" props={{ variant: 'full' }} emptyClassName="flex-1" />;
    case 'chat':
      return <PanelSlot name="ChatView" props={{}} emptyClassName="flex-1" />;
    case 'thread':
      return <PanelSlot name="ThreadPanel" props={{}} emptyClassName="flex-1" />;
    case 'settings':
      return (
        <div className="mobile-scroll min-h-0 flex-1 overflow-y-auto">
          <Suspense fallback={null}>
            <PanelSlot name="SettingsPage" props={{ embedded: true }} />
          </Suspense>
        </div>
      );
  }
}

/** Follows the selection: a newly selected room or opened thread gets its screen. */
function useSelectionScreens(): void {
  const rooms = roomsLink();
  const selectedRoomId = rooms.useSelectedRoomId();
  const activeThreadId = rooms.useActiveThreadId();

  useEffect(() => {
    const { stack, push } = useNavStackStore.getState();
    const entry = chatEntryFor(stack, selectedRoomId);
    if (entry) push(entry);
  }, [selectedRoomId]);

  useEffect(() => {
    const { current, push } = useNavStackStore.getState();
    const entry = threadEntryFor(current, selectedRoomId, activeThreadId);
    if (entry) push(entry);
    // Only a change of the open thread pushes; a room change alone does not.
  }, [activeThreadId]);
}

export function MobileLayout() {
  const { t } = useTranslation();
  const platform = usePlatform();
  const stack = useNavStackStore((s) => s.stack);
  const current = useNavStackStore((s) => s.current);
  const title = useScreenTitle(current);
  const rooms = roomsLink();
  useSelectionScreens();

  const back = () => {
    const nav = useNavStackStore.getState();
    if (nav.current.type === 'chat') rooms.selectRoom(null);
    // Leaving the thread screen closes the thread; the room stays selected
    // for the chat screen below it.
    if (nav.current.type === 'thread') rooms.closeThread();
    nav.pop();
  };

  const onSearchResult = (roomId: string, eventId: string) => {
    rooms.selectRoom(roomId);
    const { stack: now, push } = useNavStackStore.getState();
    const entry = chatEntryFor(now, roomId);
    if (entry) push(entry);
    useUiStore.getState().setJumpToMessage({ roomId, eventId });
  };

  return (
    <div className="flex h-full w-full flex-col bg-bg-primary" data-layout="mobile">
      {drawsTitleBar(platform, 'mobile') && <TitleBar />}
      <PanelSlot name="VerificationBanner" props={{}} />
      <header className="mobile-header box-content flex h-14 shrink-0 items-center border-b border-bg-tertiary bg-bg-tertiary px-1">
        <div className="flex min-w-11 items-center">
          {stack.length > 1 && (
            <button
              type="button"
              aria-label={t('onboarding.back')}
              onClick={back}
              className="touch-target flex items-center justify-center text-text-secondary hover:text-text-primary"
            >
              <svg viewBox="0 0 20 20" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.8}>
                <path d="M12.5 4.5 7 10l5.5 5.5" strokeLinecap="round" strokeLinejoin="round" />
              </svg>
            </button>
          )}
        </div>
        <div className="flex min-w-0 flex-1 items-center justify-center gap-2 text-text-primary">
          {current.type === 'servers' && <LogoMark className="size-4 shrink-0 text-accent" />}
          <span className="truncate text-sm font-semibold">{title}</span>
        </div>
        <div className="flex min-w-11 items-center justify-end">
          <button
            type="button"
            aria-label={t('nav.settings')}
            onClick={() => useNavStackStore.getState().push({ type: 'settings' })}
            className="touch-target flex items-center justify-center text-text-secondary hover:text-text-primary"
          >
            <svg viewBox="0 0 20 20" className="size-5" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.5}>
              <circle cx={10} cy={10} r={2.5} />
              <path
                d="M10 2.5v2M10 15.5v2M17.5 10h-2M4.5 10h-2M15.3 4.7l-1.4 1.4M6.1 13.9l-1.4 1.4M15.3 15.3l-1.4-1.4M6.1 6.1 4.7 4.7"
                strokeLinecap="round"
              />
            </svg>
          </button>
        </div>
      </header>
      <main className="flex min-h-0 flex-1 flex-col">
        <Screen entry={current} />
      </main>
      <div className="mobile-bottom-bar shrink-0">
        <PanelSlot name="VoiceConnectionBar" props={{}} />
      </div>
      <Overlays guarded={false} onSearchResult={onSearchResult} />
    </div>
  );
}
