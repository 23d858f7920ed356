// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, expect, test } from 'vitest';
import { useVaultNoticeStore } from '../vault-notice';
import { KeyringNotice } from './keyring-notice';

afterEach(() => {
  cleanup();
  useVaultNoticeStore.setState({ memoryOnly: false, dismissed: false });
});

test('says once, plainly, that the session will not be remembered', () => {
  const { rerender } = render(<KeyringNotice />);
  expect(screen.queryByRole('status')).toBeNull();

  act(() => useVaultNoticeStore.getState().announceMemoryOnly());
  expect(screen.getByRole('status').textContent).toContain('This session will not be remembered because the desktop keyring is unavailable.');

  fireEvent.click(screen.getByRole('button', { name: 'OK' }));
  expect(screen.queryByRole('status')).toBeNull();
  // Later openings in memory mode, or a new page of the same window, do not bring it back.
  act(() => useVaultNoticeStore.getState().announceMemoryOnly());
  rerender(<KeyringNotice />);
  expect(screen.queryByRole('status')).toBeNull();
});
