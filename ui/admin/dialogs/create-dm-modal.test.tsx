// @vitest-environment jsdom
// The direct-message dialog's result list against a stand-in directory that
// knows nobody: a typed full user id is still offered and starts the room.
import { afterEach, beforeAll, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';

const fakes = vi.hoisted(() => ({
  client: { getHomeserverUrl: () => 'https://hs.example' },
  searchUserDirectory: vi.fn(async () => ({ results: [] as unknown[] })),
  openDirectMessage: vi.fn(async () => '!dm:hs.example'),
}));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => fakes.client,
}));
vi.mock('@/sync', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/sync')>()),
  searchUserDirectory: fakes.searchUserDirectory,
}));
vi.mock('@/navigation', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/navigation')>()),
  openDirectMessage: fakes.openDirectMessage,
}));

const { CreateDmModal } = await import('./create-dm-modal');

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  vi.useRealTimers();
});

async function typed(query: string, results: unknown[] = []) {
  vi.useFakeTimers();
  fakes.searchUserDirectory.mockResolvedValue({ results });
  const view = render(<CreateDmModal />);
  fireEvent.change(view.container.querySelector('[data-dm-query]')!, { target: { value: query } });
  await act(async () => {
    await vi.advanceTimersByTimeAsync(400);
  });
  const rows = [...view.container.querySelectorAll('[data-dm-user]')].map((b) => b.getAttribute('data-dm-user'));
  return { view, rows };
}

test('a full user id the directory does not know is offered, and a click starts the direct message', async () => {
  const { view, rows } = await typed('  @bob:example.org ');
  expect(fakes.searchUserDirectory).toHaveBeenCalledWith(fakes.client, '@bob:example.org', 10);
  expect(rows).toEqual(['@bob:example.org']);
  expect(view.queryByText('No users found')).toBeNull();
  await act(async () => void fireEvent.click(view.container.querySelector('[data-dm-user="@bob:example.org"]')!));
  expect(fakes.openDirectMessage).toHaveBeenCalledWith(fakes.client, '@bob:example.org', expect.anything());
});

test('a known full user id is offered once, with its name, before the other results', async () => {
  const { view, rows } = await typed('@bob:example.org', [
    { user_id: '@bobby:example.org', display_name: 'Bobby' },
    { user_id: '@bob:example.org', display_name: 'Bob' },
  ]);
  expect(rows).toEqual(['@bob:example.org', '@bobby:example.org']);
  expect(view.container.querySelector('[data-dm-user="@bob:example.org"]')!.textContent).toContain('Bob');
});

test.each(['bob', '@bob', '@bob:exa mple.org'])('%j is no user id: the directory answer alone, here "No users found"', async (query) => {
  const { view, rows } = await typed(query);
  expect(rows).toEqual([]);
  expect(view.getByText('No users found')).toBeTruthy();
});

test('a failed directory search is logged and offers only a typed full user id', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.useFakeTimers();
  const refusal = new Error('M_LIMIT_EXCEEDED');
  fakes.searchUserDirectory.mockRejectedValue(refusal);
  const view = render(<CreateDmModal />);
  fireEvent.change(view.container.querySelector('[data-dm-query]')!, { target: { value: '@bob:example.org' } });
  await act(async () => {
    await vi.advanceTimersByTimeAsync(400);
  });
  expect([...view.container.querySelectorAll('[data-dm-user]')].map((b) => b.getAttribute('data-dm-user'))).toEqual(['@bob:example.org']);
  expect(error).toHaveBeenCalledWith('User search failed:', refusal);
  error.mockRestore();
});

test('a refused direct room shows the server text in the dialog, which stays open for another try', async () => {
  const error = vi.spyOn(console, 'error').mockImplementation(() => {});
  const { view } = await typed('@bob:example.org');
  fakes.openDirectMessage.mockRejectedValueOnce(new Error('M_FORBIDDEN: not allowed'));
  await act(async () => void fireEvent.click(view.container.querySelector('[data-dm-user="@bob:example.org"]')!));
  expect(view.container.querySelector('[data-dialog-error]')!.textContent).toBe('M_FORBIDDEN: not allowed');
  expect((view.container.querySelector('[data-dm-user="@bob:example.org"]') as HTMLButtonElement).disabled).toBe(false);
  error.mockRestore();
});
