// Every banner and notice of the page at once, in the theme a test sets: the
// verification strip with the cross-signing password prompt above it, the
// keyring notice, the login page with the notice of `?ended=` (a session
// ended elsewhere, or by a reload), and the splash that reports server
// trouble. The theme comes from the stored settings.
import '@/assets/styles.css';
import { useTranslation } from 'react-i18next';
import { provideSession } from '@/shell/slots/session';
import { whenRuntimesReady } from '@/shell/startup/runtimes';
import { startApp } from '@/shell/startup/start-app';
import { KeyringNotice } from '@/session/views/keyring-notice';
import { LoginPage } from '@/session/views/login-page';
import { Splash, SplashProblem } from '@/session/views/splash';
import { useSessionEndStore, type SessionEndReason } from '@/session/session-ended';
import { useVaultNoticeStore } from '@/session/vault-notice';
import { VerificationBanner } from '@/encryption/views/verification-banner';
import { useCrossSigningAuthStore } from '@/encryption/cross-signing-auth';
import { useDeviceVerificationStore } from '@/encryption/verification-store';

const ended = new URLSearchParams(location.search).get('ended');
if (ended) useSessionEndStore.getState().announce(ended as SessionEndReason);
useDeviceVerificationStore.getState().setDeviceVerified(false);
useCrossSigningAuthStore.setState({ prompt: { wrongPassword: true } });
useVaultNoticeStore.getState().announceMemoryOnly();

function Notices() {
  const { t } = useTranslation();
  return (
    <div className="h-screen overflow-auto">
      <VerificationBanner />
      <LoginPage />
      <Splash status={t('login.serverTrouble')}>
        <SplashProblem kind="sync">{t('login.serverError')}</SplashProblem>
      </Splash>
      <KeyringNotice />
    </div>
  );
}

provideSession({
  hydration: null,
  useIsLoggedIn: () => true,
  useHasClient: () => true,
  LoginPage: () => null,
  MainPage: Notices,
});

await whenRuntimesReady();
startApp();
