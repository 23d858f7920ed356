// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, expect, test } from 'vitest';
import { de } from '@/shell/i18n/de';
import { en } from '@/shell/i18n/en';
import { i18n, initLocalisation } from '@/shell/i18n/localisation';
import { useVaultNoticeStore } from '../vault-notice';
import { KeyringNotice } from './keyring-notice';

beforeAll(() => {
  initLocalisation(i18n, { de, en }, { language: 'en', cacheLanguage: false });
});
afterEach(async () => {
  cleanup();
  await i18n.changeLanguage('en');
  useVaultNoticeStore.setState({ memoryOnly: false, dismissed: false });
});

test('says once, plainly, that the session will not be remembered', () => {
  const { rerender } = render(<KeyringNotice />);
  expect(screen.queryByRole('status')).toBeNull();

  act(() => useVaultNoticeStore.getState().announceMemoryOnly());
  expect(screen.getByRole('status').textContent).toContain('This session will not be remembered because the desktop keyring is unavailable.');

  fireEvent.click(screen.getByRole('button', { name: 'Close' }));
  expect(screen.queryByRole('status')).toBeNull();
  // Later openings in memory mode, or a new page of the same window, do not bring it back.
  act(() => useVaultNoticeStore.getState().announceMemoryOnly());
  rerender(<KeyringNotice />);
  expect(screen.queryByRole('status')).toBeNull();
});

test('speaks the interface language', async () => {
  await act(() => i18n.changeLanguage('de'));
  render(<KeyringNotice />);
  act(() => useVaultNoticeStore.setState({ memoryOnly: true, dismissed: false }));
  expect(screen.getByRole('status').textContent).toContain(
    'Diese Sitzung wird nicht gespeichert, weil der Schlüsselbund des Desktops nicht verfügbar ist.',
  );
  expect(screen.getByRole('button', { name: 'Schließen' })).toBeTruthy();
});
