// @vitest-environment jsdom
// "Use another device" with the session's client: it waits until the engine
// knows the user's keys, and a request that cannot be sent says why in the
// interface's language instead of only in the console.
import { afterEach, beforeAll, beforeEach, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';

let sessionClient: unknown = null;
vi.mock('@/session', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/session')>()),
  getClient: () => sessionClient,
}));

const { VerificationBanner } = await import('./verification-banner');
const { useDeviceVerificationStore } = await import('../verification-store');

const NO_KEY = 'cannot request verification for this device when there is no existing cross-signing key';

/** A client whose engine learns the user's keys only from a key query; `keys` says what the server holds. */
function clientWith(opts: { keys: boolean; send?: () => Promise<unknown> }) {
  let known = false;
  const request = { transactionId: 't1', phase: 2 };
  const crypto = {
    userHasCrossSigningKeys: vi.fn(async (_userId?: string, download?: boolean) => {
      if (download) known = opts.keys;
      return known;
    }),
    requestOwnUserVerification: vi.fn(async () => {
      if (!known) throw new Error(NO_KEY);
      return opts.send ? opts.send() : request;
    }),
  };
  sessionClient = { getCrypto: () => crypto, getUserId: () => '@me:hs', getDeviceId: () => 'DEV' };
  return { crypto, request };
}

beforeAll(() => startLocalisation(false));
beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => {});
  useDeviceVerificationStore.setState({ deviceVerified: false, identityMissing: false });
});
afterEach(async () => {
  cleanup();
  vi.restoreAllMocks();
  useDeviceVerificationStore.getState().resetState();
  await act(() => useSettingsStore.setState({ language: 'en' }));
});

async function press() {
  const view = render(<VerificationBanner />);
  fireEvent.click(view.getByRole('button', { name: /another device|anderes gerät/i }));
  return view;
}

test('pressed before the engine knows the user’s keys: the request waits for them and goes out', async () => {
  const { crypto, request } = clientWith({ keys: true });
  const view = await press();
  await waitFor(() => expect(useDeviceVerificationStore.getState().activeRequest).toBe(request));
  expect(crypto.userHasCrossSigningKeys).toHaveBeenCalledWith('@me:hs', true);
  expect(view.container.querySelector('[role="alert"]')).toBeNull();
});

test.each([
  [
    'en',
    'the account has no cross-signing keys',
    { keys: false },
    'Your account has no cross-signing keys yet, so no other device can verify this session.',
  ],
  [
    'de',
    'the account has no cross-signing keys',
    { keys: false },
    'Dein Konto hat noch keine Cross-Signing-Schlüssel, daher kann kein anderes Gerät diese Sitzung verifizieren.',
  ],
  [
    'en',
    'the request cannot be sent',
    { keys: true, send: () => Promise.reject(new Error('offline')) },
    'Your other devices could not be asked to verify this session. Try again.',
  ],
  [
    'de',
    'the request cannot be sent',
    { keys: true, send: () => Promise.reject(new Error('offline')) },
    'Deine anderen Geräte konnten nicht gebeten werden, diese Sitzung zu verifizieren. Versuche es erneut.',
  ],
] as const)('in %s, when %s, the banner says so and offers the button again', async (language, _, opts, text) => {
  await act(() => useSettingsStore.setState({ language }));
  clientWith(opts);
  const view = await press();
  await waitFor(() => expect(view.container.querySelector('[data-verification-banner] [role="alert"]')?.textContent).toBe(text));
  expect(view.container.querySelector<HTMLButtonElement>('[data-verification-banner] button')!.disabled).toBe(false);
  expect(useDeviceVerificationStore.getState().activeRequest).toBeNull();
});
