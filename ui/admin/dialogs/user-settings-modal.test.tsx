// @vitest-environment jsdom
// The quick profile's identity section against a stand-in client: the
// request to the other devices, its failure, and the own-device check that
// tells the outcome.
import { afterEach, beforeAll, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';
import { useAuthStore } from '@/session';
import { useDeviceVerificationStore } from '@/encryption';
import { EventEmitter } from 'node:events';
import { VerificationPhase, VerificationRequestEvent } from 'matrix-js-sdk/lib/crypto-api';

const fakes = vi.hoisted(() => ({
  client: {
    getUser: () => ({ displayName: 'Ann', avatarUrl: null }),
    getHomeserverUrl: () => 'https://hs.example',
    mxcUrlToHttp: () => null,
  },
  checkOwnDeviceVerified: vi.fn(async () => false),
  requestOwnUserVerification: vi.fn(),
}));
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => fakes.client,
}));
vi.mock('@/encryption', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/encryption')>()),
  checkOwnDeviceVerified: fakes.checkOwnDeviceVerified,
  requestOwnUserVerification: fakes.requestOwnUserVerification,
}));

const { UserSettingsModal } = await import('./user-settings-modal');

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
  useAuthStore.setState({ userId: '@ann:hs.example' });
});
afterEach(() => {
  cleanup();
  vi.clearAllMocks();
  useDeviceVerificationStore.getState().resetState();
});

/** A request that the test moves through its phases, as the crypto engine would. */
class FakeRequest extends EventEmitter {
  phase = VerificationPhase.Requested;
  end(phase: VerificationPhase) {
    this.phase = phase;
    this.emit(VerificationRequestEvent.Change);
  }
}

const identity = (view: ReturnType<typeof render>) => view.container.querySelector('[data-identity]')!.getAttribute('data-identity');

test('a request the client could not make shows "Verifizierung fehlgeschlagen" and offers the button again', async () => {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  fakes.requestOwnUserVerification.mockResolvedValue(null);
  const view = render(<UserSettingsModal />);
  await waitFor(() => expect(fakes.checkOwnDeviceVerified).toHaveBeenCalledWith(fakes.client));
  await act(async () => void fireEvent.click(view.getByText('Verifizieren')));
  await view.findByText('Verifizierung fehlgeschlagen');
  expect(view.getByText('Verifizieren')).toBeTruthy();
  expect(logged).toHaveBeenCalledWith('[UserSettings] Verification failed:', expect.any(Error));
  expect(identity(view)).toBe('unverified');
});

test('after a request, the own-device check that answers "verified" switches the section and shows the success text', async () => {
  fakes.requestOwnUserVerification.mockResolvedValue(new FakeRequest());
  const view = render(<UserSettingsModal />);
  await act(async () => void fireEvent.click(view.getByText('Verifizieren')));
  expect(view.getByText('Verifiziere...')).toBeTruthy();
  act(() => useDeviceVerificationStore.getState().setDeviceVerified(true));
  await view.findByText('Profil erfolgreich verifiziert!');
  expect(identity(view)).toBe('verified');
  expect(view.queryByText('Verifizieren')).toBeNull();
});

test('an own device that is verified already shows the verified state on opening', async () => {
  fakes.checkOwnDeviceVerified.mockResolvedValueOnce(true);
  const view = render(<UserSettingsModal />);
  await waitFor(() => expect(identity(view)).toBe('verified'));
  expect(view.getByText('Verifiziertes Profil')).toBeTruthy();
});

test.each([
  ['cancelled by the other device', VerificationPhase.Cancelled],
  ['done, before the own-device check answers', VerificationPhase.Done],
])('the spinner follows the request to its end: %s', async (_name, phase) => {
  const request = new FakeRequest();
  fakes.requestOwnUserVerification.mockResolvedValue(request);
  const view = render(<UserSettingsModal />);
  await act(async () => void fireEvent.click(view.getByText('Verifizieren')));
  expect(view.getByText('Verifiziere...')).toBeTruthy();
  act(() => request.end(VerificationPhase.Started));
  expect(view.getByText('Verifiziere...')).toBeTruthy();
  act(() => request.end(phase));
  expect(view.queryByText('Verifiziere...')).toBeNull();
  expect((view.getByText('Verifizieren').closest('button') as HTMLButtonElement).disabled).toBe(false);
  expect(identity(view)).toBe('unverified');
  expect(request.listenerCount(VerificationRequestEvent.Change)).toBe(0);
});

test('a request still running when the dialog closes is let go', async () => {
  const request = new FakeRequest();
  fakes.requestOwnUserVerification.mockResolvedValue(request);
  const view = render(<UserSettingsModal />);
  await act(async () => void fireEvent.click(view.getByText('Verifizieren')));
  expect(request.listenerCount(VerificationRequestEvent.Change)).toBe(1);
  view.unmount();
  expect(request.listenerCount(VerificationRequestEvent.Change)).toBe(0);
});
