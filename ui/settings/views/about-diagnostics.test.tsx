// @vitest-environment jsdom
// The About tab's update check against a stand-in host bridge: each answer
// of the host and the texts and install button it leads to.
import { afterAll, beforeAll, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';
import { AboutTab } from './about-diagnostics';

const answers: Record<string, () => Promise<unknown>> = {};
beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
  (globalThis as Record<string, unknown>).__HOST_BRIDGE__ = {
    os: { platform: 'linux' },
    invoke: (command: string) => (answers[command] ?? (() => Promise.reject(`Command ${command} not found`)))(),
  };
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterAll(() => {
  delete (globalThis as Record<string, unknown>).__HOST_BRIDGE__;
  vi.restoreAllMocks();
});

async function check(answer: () => Promise<unknown>) {
  answers['plugin:app|version'] = () => Promise.resolve('0.6.0');
  answers.check_for_updates = answer;
  const view = render(<AboutTab />);
  await view.findByText('v0.6.0');
  expect(view.getByText('Desktop App')).toBeTruthy();
  const button = await view.findByText('Check for Updates');
  await act(async () => void fireEvent.click(button));
  await waitFor(() => expect(view.getByText('Check for Updates')).toBeTruthy());
  const read = () => ({
    message: view.container.querySelector('[data-update-message]')?.textContent ?? null,
    error: view.container.querySelector('[data-update-error]')?.textContent ?? null,
    install: view.container.querySelector('[data-install-update]') !== null,
  });
  return { view, read };
}

test.each([
  [
    'up to date',
    () => Promise.resolve({ available: false, currentVersion: '0.6.0', latestVersion: null }),
    { message: "You're up to date with v0.6.0.", error: null, install: false },
  ],
  [
    'a newer release',
    () => Promise.resolve({ available: true, currentVersion: '0.6.0', latestVersion: '0.7.0' }),
    { message: 'Update available: v0.7.0', error: null, install: true },
  ],
  [
    'a newer release without its version',
    () => Promise.resolve({ available: true, currentVersion: '0.6.0' }),
    { message: "You're up to date with v0.6.0.", error: null, install: true },
  ],
  [
    'a failing endpoint',
    () => Promise.reject('update endpoint did not respond with a successful status code'),
    { message: null, error: 'Failed to check for updates: update endpoint did not respond with a successful status code', install: false },
  ],
  [
    'a malformed answer',
    () => Promise.resolve({ available: 'yes' }),
    { message: null, error: 'Failed to check for updates: unexpected reply to check_for_updates', install: false },
  ],
])('%s', async (_name, answer, shown) => {
  const { read } = await check(answer);
  expect(read()).toEqual(shown);
  cleanup();
});

test('a failed check hides the install button again; a failed installation shows its text', async () => {
  const { view, read } = await check(() => Promise.resolve({ available: true, currentVersion: '0.6.0', latestVersion: '0.7.0' }));
  answers.install_update = () => Promise.reject('No update is currently available.');
  await act(async () => void fireEvent.click(view.container.querySelector('[data-install-update]')!));
  await waitFor(() => expect(read().error).toBe('Update installation failed: No update is currently available.'));

  answers.check_for_updates = () => Promise.reject('network unreachable');
  await act(async () => void fireEvent.click(view.getByText('Check for Updates')));
  await waitFor(() => expect(read()).toEqual({ message: null, error: 'Failed to check for updates: network unreachable', install: false }));
  cleanup();
});
