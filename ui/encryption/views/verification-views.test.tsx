// @vitest-environment jsdom
// The banner and the verification dialog's screens as the user reads them:
// what the banner offers while the account has no cross-signing keys, the
// emoji names in the interface's language, and what the last screen says
// was verified.
import { afterEach, beforeAll, expect, test, vi } from 'vitest';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { useSettingsStore } from '@/shell/stores/settings-store';
import { startLocalisation } from '@/shell/i18n/start-localisation';

const actions = vi.hoisted(() => ({
  retryCrossSigning: vi.fn(async () => {}),
  startOwnVerification: vi.fn(async () => ({ ok: true as const, value: undefined })),
}));
vi.mock('../actions/own-verification', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../actions/own-verification')>()),
  ...actions,
}));

const { VerificationBanner } = await import('./verification-banner');
const { EndPhase, SasPhase } = await import('./verification-phases');
const { useDeviceVerificationStore } = await import('../verification-store');
const { useCrossSigningAuthStore } = await import('../cross-signing-auth');

beforeAll(() => {
  useSettingsStore.setState({ language: 'en' });
  startLocalisation(false);
});
afterEach(async () => {
  cleanup();
  vi.clearAllMocks();
  useDeviceVerificationStore.getState().resetState();
  useCrossSigningAuthStore.getState().resetState();
  await act(() => useSettingsStore.setState({ language: 'en' }));
});

const bannerButtons = (view: ReturnType<typeof render>) =>
  [...view.container.querySelectorAll('[data-verification-banner] button')].map((b) => b.textContent);

test.each([
  ['the account has keys', false, null, ['Use another device']],
  ['the account has none and the setup was cancelled (its notice offers to try again)', true, 'cancelled', []],
  ['the account has none and the notice was closed', true, null, ['Set up cross-signing']],
] as const)('the banner, when %s', (_, identityMissing, notice, buttons) => {
  useDeviceVerificationStore.setState({ deviceVerified: false, identityMissing });
  useCrossSigningAuthStore.setState({ notice });
  const view = render(<VerificationBanner />);
  expect(bannerButtons(view)).toEqual(buttons);
  if (buttons.length) fireEvent.click(view.getByRole('button', { name: buttons[0] }));
  expect(actions.retryCrossSigning).toHaveBeenCalledTimes(identityMissing && buttons.length ? 1 : 0);
  expect(actions.startOwnVerification).toHaveBeenCalledTimes(identityMissing ? 0 : 1);
});

test('the banner offers nothing beside the password prompt of the setup', () => {
  useDeviceVerificationStore.setState({ deviceVerified: false, identityMissing: true });
  useCrossSigningAuthStore.setState({ prompt: { wrongPassword: false } });
  expect(bannerButtons(render(<VerificationBanner />))).toEqual([]);
});

test('the emoji are named in the language of the interface; a name the list lacks shows as the engine gives it', async () => {
  await act(() => useSettingsStore.setState({ language: 'de' }));
  const sas = {
    sas: {
      emoji: [
        ['🐶', 'Dog'],
        ['👍', 'Thumbs Up'],
        ['💡', 'Light Bulb'],
        ['❓', 'Something New'],
      ] as const,
    },
    confirm: async () => {},
    mismatch: () => {},
    cancel: () => {},
  };
  const view = render(<SasPhase sas={sas} qrFallback={false} error={null} onCancel={() => {}} onMismatch={() => {}} onMatch={() => {}} />);
  const shown = [...view.container.querySelectorAll('[data-sas-emoji] [role="img"]')].map((e) => [
    e.getAttribute('aria-label'),
    e.querySelector('[data-sas-emoji-name]')?.textContent,
  ]);
  expect(shown).toEqual([
    ['Hund', 'Hund'],
    ['Daumen hoch', 'Daumen hoch'],
    ['Glühbirne', 'Glühbirne'],
    ['Something New', 'Something New'],
  ]);
});

test.each([
  ['thisSession', 'This session is now verified.'],
  ['notYet', 'The comparison is complete, but this session is not verified yet.'],
  ['otherDevice', 'Your device \u2068PHONE\u2069 is now verified.'],
  ['otherUser', '\u2068@bob:hs\u2069 is now verified.'],
] as const)('the last screen after a verification whose outcome is %s says: %s', (outcome, text) => {
  const other = outcome === 'otherUser' ? '@bob:hs' : 'PHONE';
  const view = render(<EndPhase done outcome={outcome} other={other} onClose={() => {}} />);
  expect(view.container.querySelector('[data-verification-outcome]')?.textContent).toBe(text);
});
