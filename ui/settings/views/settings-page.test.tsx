// @vitest-environment jsdom
import { afterEach, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useUiStore } from '@/shell/stores/ui-store';
import { useAuthStore } from '@/session';
import { Modal } from '@/shell/primitives/modal';
import { SettingsPage } from './settings-page';

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  useUiStore.getState().resetState();
});

const escape = () => act(() => void fireEvent.keyDown(document, { key: 'Escape' }));

test.each([
  [false, null],
  [true, 'settings'],
])('embedded %s: Escape leaves the modal %s', (embedded, after) => {
  useUiStore.getState().openModal('settings');
  render(<SettingsPage embedded={embedded} />);
  escape();
  expect(useUiStore.getState().activeModal).toBe(after);
});

test('a dialog that is always on top, opened over the page, takes the first Escape; the page stays until the next', () => {
  useUiStore.getState().openModal('settings');
  const request = vi.fn();
  const Shown = ({ dialog }: { dialog: boolean }) => (
    <>
      <SettingsPage />
      {dialog && <Modal title="Request" alwaysOnTop onClose={request} />}
    </>
  );
  const { rerender } = render(<Shown dialog={false} />);
  rerender(<Shown dialog />);
  const page = document.querySelector<HTMLElement>('[data-settings-page="full"]')!;
  expect(Number(document.querySelector<HTMLElement>('[role="dialog"]')!.style.zIndex)).toBeGreaterThan(Number(page.style.zIndex));
  escape();
  expect(request).toHaveBeenCalledTimes(1);
  expect(useUiStore.getState().activeModal).toBe('settings');
  rerender(<Shown dialog={false} />);
  escape();
  expect(useUiStore.getState().activeModal).toBeNull();
});

test('every opening starts on the profile tab; the footer names the build version', () => {
  const first = render(<SettingsPage />);
  fireEvent.click(first.container.querySelector('[data-tab="diagnostics"]')!);
  expect(first.container.querySelector('[data-settings-tab]')!.getAttribute('data-settings-tab')).toBe('diagnostics');
  first.unmount();
  const second = render(<SettingsPage />);
  expect(second.container.querySelector('[data-settings-tab]')!.getAttribute('data-settings-tab')).toBe('profile');
  expect(second.container.querySelector('[data-settings-version]')!.textContent).toBe(`Vexlorin · v${__APP_VERSION__}`);
});

test('the sign-out entry ends the session on the server (signOut, not the local logout) and closes the page', () => {
  const signOut = vi.spyOn(useAuthStore.getState(), 'signOut').mockResolvedValue();
  const logout = vi.spyOn(useAuthStore.getState(), 'logout').mockImplementation(() => {});
  useUiStore.getState().openModal('settings');
  const page = render(<SettingsPage />);
  fireEvent.click(page.container.querySelector('[data-settings-logout]')!);
  expect(signOut).toHaveBeenCalledTimes(1);
  expect(logout).not.toHaveBeenCalled();
  expect(useUiStore.getState().activeModal).toBeNull();
});
