// @vitest-environment jsdom
// The voice and video tab where the platform offers no media devices (a
// plain web view without the interfaces, the host under Xvfb without any).
import { afterEach, beforeAll, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';
import { VoiceVideoTab } from './voice-video-tab';

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
});
afterEach(() => {
  cleanup();
  Reflect.deleteProperty(navigator, 'mediaDevices');
});

test('without media device interfaces the tab says so', async () => {
  const view = render(<VoiceVideoTab />);
  await view.findByText('Media devices are not available on this platform.');
  expect(view.container.querySelectorAll('[data-device-select] option')).toHaveLength(3);
});

test('with no devices at all the tab shows the no-devices text, keeps the default entries and can list again', async () => {
  const denied = () => Promise.reject(new DOMException('Requested device not found', 'NotFoundError'));
  const mediaDevices = {
    getUserMedia: vi.fn((_constraints: MediaStreamConstraints) => denied()),
    enumerateDevices: vi.fn(() => Promise.resolve([])),
  };
  Object.defineProperty(navigator, 'mediaDevices', { value: mediaDevices, configurable: true });
  const view = render(<VoiceVideoTab />);
  await view.findByText(/^No audio or video devices detected\./);
  expect(mediaDevices.getUserMedia.mock.calls.map(([c]) => c)).toEqual([{ audio: true }, { video: true }]);
  fireEvent.click(view.getByText('Refresh device list'));
  await view.findByText(/^No audio or video devices detected\./);
  expect(mediaDevices.enumerateDevices).toHaveBeenCalledTimes(2);
  expect([...view.container.querySelectorAll('[data-device-select] option')].map((o) => o.textContent)).toEqual([
    'Default device',
    'Default device',
    'Default device',
  ]);
});
