// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import { create } from 'zustand';
import { Modal } from '../primitives/modal';
import { providePanelStandIn } from '../slots/panels';
import { provideRoomsLink, type RoomsLink } from '../slots/rooms';
import { useNavStackStore } from '../stores/nav-stack-store';
import { notify, useNoticeStore } from '../stores/notice-store';
import { useSettingsStore } from '../stores/settings-store';
import { connectMediaBrowser, useUiStore } from '../stores/ui-store';
import { MainLayout } from './main-layout';
import { MobileLayout } from './mobile-layout';
import { PanelErrorBoundary } from './panel-error-boundary';
import { RootErrorBoundary } from './root-error-boundary';
import { TitleBar } from './title-bar';

function Boom(): never {
  throw new Error('kaputt');
}

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  useUiStore.getState().resetState();
  useNavStackStore.getState().resetState();
  useSettingsStore.setState({ onboardingCompleted: true });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

describe('error boundaries', () => {
  test('a failing panel is replaced by its notice and logged; its neighbours stay', () => {
    render(
      <>
        <PanelErrorBoundary name="ChannelSidebar">
          <Boom />
        </PanelErrorBoundary>
        <PanelErrorBoundary name="ChatView">
          <p>chat</p>
        </PanelErrorBoundary>
      </>,
    );
    expect(screen.getByText('ChannelSidebar failed to load')).toBeTruthy();
    expect(screen.getByText('kaputt')).toBeTruthy();
    expect(screen.getByText('chat')).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith('[ChannelSidebar] render error:', expect.any(Error));
  });

  test('a failure below the root boundary shows the error screen with a reload button', () => {
    render(
      <RootErrorBoundary>
        <Boom />
      </RootErrorBoundary>,
    );
    expect(screen.getByRole('alert').textContent).toContain('kaputt');
    expect(screen.getByRole('button')).toBeTruthy();
  });

  test('the error screen keeps the window title bar it is given above it', () => {
    const { container } = render(
      <RootErrorBoundary titleBar={<TitleBar />}>
        <Boom />
      </RootErrorBoundary>,
    );
    const bar = container.querySelector('[data-titlebar]');
    expect(bar?.querySelectorAll('[role="group"] button')).toHaveLength(3);
    expect(bar!.compareDocumentPosition(screen.getByRole('alert')) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();
  });
});

describe('keyboard shortcuts', () => {
  test('Ctrl+F twice opens and closes the cross-room search; Ctrl+Shift+M opens the media browser', () => {
    const openMediaBrowser = vi.fn();
    connectMediaBrowser(openMediaBrowser);
    render(<MainLayout />);
    fireEvent.keyDown(document, { key: 'f', ctrlKey: true });
    expect(useUiStore.getState().showGlobalSearch).toBe(true);
    fireEvent.keyDown(document, { key: 'f', ctrlKey: true });
    expect(useUiStore.getState().showGlobalSearch).toBe(false);
    fireEvent.keyDown(document, { key: 'M', ctrlKey: true, shiftKey: true });
    fireEvent.keyDown(document, { key: 'm', ctrlKey: true });
    expect(openMediaBrowser).toHaveBeenCalledTimes(1);
  });

  test('Ctrl+Shift+M under the first-run wizard opens the media browser above it; Escape closes only the browser', () => {
    const browser = create<{ open: boolean }>()(() => ({ open: false }));
    connectMediaBrowser(() => browser.setState({ open: true }));
    providePanelStandIn('MediaBrowserModal', function MediaBrowser() {
      const open = browser((s) => s.open);
      return open ? <Modal title="Media Browser" wide onClose={() => browser.setState({ open: false })} /> : null;
    });
    useSettingsStore.setState({ onboardingCompleted: false });
    render(<MainLayout />);
    const wizard = screen.getByRole('dialog');
    fireEvent.keyDown(document, { key: 'M', ctrlKey: true, shiftKey: true });
    const shown = screen.getByRole('dialog', { name: 'Media Browser' });
    expect(Number(shown.style.zIndex)).toBeGreaterThan(Number(wizard.style.zIndex));
    expect(shown.contains(document.activeElement)).toBe(true);
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Media Browser' })).toBeNull();
    expect(screen.getByRole('dialog')).toBe(wizard);
    expect(useSettingsStore.getState().onboardingCompleted).toBe(false);
  });

  test('while a dialog that is always on top shows, the shortcuts open nothing unseen beneath it', () => {
    const openMediaBrowser = vi.fn();
    connectMediaBrowser(openMediaBrowser);
    const { rerender } = render(
      <>
        <MainLayout />
        <Modal title="Verify" alwaysOnTop onClose={() => {}} />
      </>,
    );
    for (const key of [{ key: 'k' }, { key: 'f' }, { key: 'M', shiftKey: true }]) fireEvent.keyDown(document, { ...key, ctrlKey: true });
    expect(openMediaBrowser).not.toHaveBeenCalled();
    expect(useUiStore.getState().showGlobalSearch).toBe(false);

    rerender(
      <>
        <MainLayout />
      </>,
    );
    fireEvent.keyDown(document, { key: 'M', ctrlKey: true, shiftKey: true });
    expect(openMediaBrowser).toHaveBeenCalledTimes(1);
  });
});

describe('notices', () => {
  afterEach(() => useNoticeStore.getState().resetState());

  test.each([
    ['desktop', () => <MainLayout />],
    ['mobile', () => <MobileLayout />],
  ])('the %s layout shows a failure notice as text until it is closed', (_, layout) => {
    render(layout());
    act(() => notify('<b>Failed</b> to accept.'));
    const notice = screen.getByText('<b>Failed</b> to accept.');
    expect(notice.closest('[role="status"]')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'actions.close' }));
    expect(screen.queryByText('<b>Failed</b> to accept.')).toBeNull();
  });
});

describe('mobile navigation', () => {
  const useRooms = create<{ spaceId: string | null; roomId: string | null }>()(() => ({ spaceId: null, roomId: null }));
  const names: Record<string, string> = { '!space': 'Guild', '!room': 'general' };
  const link: RoomsLink = {
    useSpaceTiles: () => [{ id: '!space', name: 'Guild', avatarUrl: null, mxcAvatarUrl: null }],
    useSelectedSpaceId: () => useRooms((s) => s.spaceId),
    useSelectedRoomId: () => useRooms((s) => s.roomId),
    useActiveThreadId: () => null,
    useRoomName: (id) => (id ? names[id] : undefined),
    selectSpace: (spaceId) => useRooms.setState({ spaceId }),
    selectRoom: (roomId) => useRooms.setState({ roomId }),
    closeThread: () => {},
  };

  beforeAll(() => provideRoomsLink(link));
  beforeEach(() => {
    useRooms.setState({ spaceId: null, roomId: null });
  });

  const title = () => screen.getByRole('banner').textContent;

  test('a space tile opens its channels; a selected room gets its chat screen once; back leaves it', () => {
    render(<MobileLayout />);
    expect(screen.getByRole('button', { name: 'Home' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: /Guild/ }));
    expect(useNavStackStore.getState().current).toEqual({ type: 'channels', spaceId: '!space' });
    expect(title()).toBe('Guild');

    act(() => link.selectRoom('!room'));
    act(() => link.selectRoom('!room'));
    expect(useNavStackStore.getState().stack.map((e) => e.type)).toEqual(['servers', 'channels', 'chat']);
    expect(title()).toBe('general');

    // Texts are looked up by key here: no table is loaded in this test.
    fireEvent.click(screen.getByRole('button', { name: 'onboarding.back' }));
    expect(useRooms.getState().roomId).toBeNull();
    expect(useNavStackStore.getState().current.type).toBe('channels');
  });

  test('the settings button pushes the settings screen, even when it is shown', () => {
    render(<MobileLayout />);
    const settings = screen.getByRole('button', { name: 'nav.settings' });
    fireEvent.click(settings);
    fireEvent.click(settings);
    expect(useNavStackStore.getState().stack.map((e) => e.type)).toEqual(['servers', 'settings', 'settings']);
  });
});
