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
import { AlertDialog } from '@/shell/primitives/alert-dialog';
import { useAlertStore } from '@/shell/stores/alert-store';

beforeAll(() => {
  useSettingsStore.setState({ language: 'en', sendTypingIndicators: false });
  startLocalisation(false);
});
beforeEach(() => useComposerStore.getState().resetState());
afterEach(() => {
  cleanup();
  useAlertStore.setState({ alerts: [] });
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

/** A file that claims `size` bytes without holding them. */
function sized(name: string, size: number, type = 'application/octet-stream'): File {
  const f = new File(['x'], name, { type });
  Object.defineProperty(f, 'size', { value: size });
  return f;
}

test("the upload road's alerts show one after another in the program's own dialog, never in the engine's", () => {
  const engine = vi.spyOn(window, 'alert').mockImplementation(() => {});
  const view = render(
    <>
      <MessageComposer roomId="!a" />
      <AlertDialog />
    </>,
  );
  const huge = 150 * 2 ** 20;
  // The file dialog with the large file first, then a pasted large image.
  fireEvent.change(view.container.querySelector('[data-file-input]')!, { target: { files: [sized('huge.bin', huge), sized('small.txt', 10)] } });
  const pasted = sized('huge.png', huge, 'image/png');
  fireEvent.paste(input(view), { clipboardData: { items: [{ type: 'image/png', getAsFile: () => pasted }] } });
  const text = () => document.querySelector('[data-alert-text]')?.textContent ?? null;
  expect(text()).toBe('Maximum file size exceeded. Max 100 MB');
  expect(view.getByRole('dialog', { name: 'Vexlorin' })).toBeTruthy();
  fireEvent.click(view.getByRole('button', { name: 'OK' }));
  expect(text()).toBe('Max upload 100 MB');
  fireEvent.click(view.getByRole('button', { name: 'OK' }));
  expect(text()).toBeNull();
  expect(view.container.querySelectorAll('[data-pending-file]')).toHaveLength(0);
  expect(engine).not.toHaveBeenCalled();
});
