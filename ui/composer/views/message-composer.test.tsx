// @vitest-environment jsdom
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';

vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => null,
}));

import { MessageComposer } from './message-composer';
import { useComposerStore } from '../composer-store';

beforeAll(() => {
  useSettingsStore.setState({ language: 'en', sendTypingIndicators: false });
  startLocalisation(false);
});
beforeEach(() => useComposerStore.getState().resetState());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const input = (view: ReturnType<typeof render>) => view.container.querySelector<HTMLTextAreaElement>('[data-composer-input]')!;

test.each([0, 100])('text typed %i ms before the composer goes (a voice channel shown in its place) is in the input when it comes back', (ms) => {
  vi.useFakeTimers();
  const first = render(<MessageComposer roomId="!a" />);
  fireEvent.change(input(first), { target: { value: 'typed at the last moment' } });
  act(() => {
    vi.advanceTimersByTime(ms);
  });
  first.unmount();
  act(() => {
    vi.advanceTimersByTime(5_000);
  });
  const again = render(<MessageComposer roomId="!a" />);
  expect(input(again).value).toBe('typed at the last moment');
});
