import { useEffect, useMemo, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { isHost } from '../../shell/host/host-bridge';
import { useEscapeLayer } from '../../shell/primitives/escape-layer';
import { openOutside } from '../../shell/platform/open-outside';
import { getHttpFetch } from '../http-fetch';
import { registerAccount, signIn } from '../login';
import { DEFAULT_HOMESERVER_URL, FLAGSHIP_SIGNUP_URL, homeserverHostName, isFlagshipHost } from '../logic/homeserver';
import { allRulesMet, checkPassword, PASSWORD_RULE_KEYS } from '../logic/password-rules';
import { createProbeScheduler, probeRegistration, type ProbeMessage, type ProbeStatus } from '../logic/registration-probe';
import { failureText } from '../logic/registration';
import { failureReasonKey } from '../logic/failure-reason';
import { useAuthStore } from '../auth-store';
import { useSessionEndStore } from '../session-end-reason';
import { confirmHomeserver } from '../homeserver-check';

function openSignupPage(): void {
  openOutside(FLAGSHIP_SIGNUP_URL);
}

// The message for a failed sign-in or registration: plain words for a
// connection or a server that is not a homeserver, else the server's own
// text, else the fallback.
function failureMessage(err: unknown, t: (key: string) => string, fallback: string): string {
  const key = failureReasonKey(err);
  return key ? t(key) : (failureText(err) ?? fallback);
}

const fieldClass = 'w-full rounded bg-bg-input px-3 py-2 text-text-primary outline-none focus:ring-2 focus:ring-accent';
const labelClass = 'mb-1 block text-xs font-semibold uppercase text-text-secondary';

// Sign-in with user name and password, or registration on homeservers that
// allow it. `titleBar` is drawn on top of the screen.
export function LoginPage({ titleBar }: { titleBar?: ReactNode }) {
  const { t, i18n } = useTranslation();
  const [homeserver, setHomeserver] = useState(DEFAULT_HOMESERVER_URL);
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [token, setToken] = useState('');
  const [registering, setRegistering] = useState(false);
  const [success, setSuccess] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [showPassword, setShowPassword] = useState(false);
  const [requirementsOpen, setRequirementsOpen] = useState(false);
  const [probeStatus, setProbeStatus] = useState<ProbeStatus>('unknown');
  const [probeMessage, setProbeMessage] = useState<ProbeMessage | null>(null);
  const busyRef = useRef(false);
  const requirementsRef = useRef<HTMLDivElement>(null);

  // The password rules close on Escape and on a press anywhere outside them and their toggle.
  useEffect(() => {
    if (!requirementsOpen) return;
    const onPress = (e: PointerEvent) => {
      if (!requirementsRef.current?.contains(e.target as Node | null)) setRequirementsOpen(false);
    };
    document.addEventListener('pointerdown', onPress);
    return () => document.removeEventListener('pointerdown', onPress);
  }, [requirementsOpen]);
  useEscapeLayer(() => setRequirementsOpen(false), { open: requirementsOpen });

  // Why the last session ended (the server ended it, or did not hear of the sign-out), said until the next submit.
  const [endReason, setEndReason] = useState(() => useSessionEndStore.getState().reason);
  useEffect(() => {
    useSessionEndStore.getState().take();
  }, []);

  const hostName = useMemo(() => homeserverHostName(homeserver), [homeserver]);
  const flagship = isFlagshipHost(hostName);
  const rules = useMemo(() => checkPassword(password), [password]);
  const rulesMet = allRulesMet(rules);
  const registrationPossible = probeStatus === 'unknown' || probeStatus === 'available';
  const registeringElsewhere = registering && !flagship;

  const [probe] = useState(() =>
    createProbeScheduler({
      run: (field, host, signal) => probeRegistration(getHttpFetch(), field, host, { httpsOnly: isHost(), signal, confirm: confirmHomeserver }),
      onChecking: () => setProbeMessage({ key: 'login.checkingCapabilities' }),
      onOutcome: (outcome) => {
        setProbeStatus(outcome.status);
        setProbeMessage(outcome.message);
      },
    }),
  );
  useEffect(() => probe.dispose, [probe]);
  useEffect(() => {
    probe.schedule(homeserver, hostName);
  }, [probe, homeserver, hostName, i18n.language]);

  const begin = () => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    return true;
  };
  const end = () => {
    busyRef.current = false;
    setBusy(false);
  };

  async function submitLogin() {
    if (!begin()) return;
    setError(null);
    setEndReason(null);
    try {
      await signIn(homeserver, username, password);
    } catch (err) {
      console.error('Login error:', err);
      useAuthStore.getState().logout();
      setError(failureMessage(err, t, t('login.loginFailed')));
    }
    end();
  }

  async function submitRegistration() {
    if (!begin()) return;
    setError(null);
    setSuccess(null);
    try {
      if (flagship) {
        openSignupPage();
        setSuccess(t('login.openPublicServerSignup'));
        return;
      }
      if (!rulesMet) {
        setError(t('login.passwordTooWeak'));
        return;
      }
      if (password !== confirmation) {
        setError(t('login.passwordsDoNotMatch'));
        return;
      }
      const created = await registerAccount(homeserver, username, password, token);
      setSuccess(t('login.accountCreated', { userId: created.userId }));
      setPassword('');
      setConfirmation('');
      setToken('');
    } catch (err) {
      console.error('Registration error:', err);
      setError(failureMessage(err, t, t('login.accountCreationFailed')));
    } finally {
      end();
    }
  }

  function onSubmit(e: FormEvent) {
    e.preventDefault();
    void (registering ? submitRegistration() : submitLogin());
  }

  function toggleMode() {
    setError(null);
    setSuccess(null);
    setPassword('');
    setConfirmation('');
    setToken('');
    setRequirementsOpen(false);
    setRegistering((r) => !r);
  }

  const submitDisabled = busy || (registeringElsewhere && (!rulesMet || !registrationPossible));
  const submitLabel = !registering
    ? t(busy ? 'login.loggingIn' : 'login.submit')
    : flagship
      ? t(busy ? 'login.openingSignup' : 'login.createAccountInBrowser')
      : t(busy ? 'login.creatingAccount' : 'login.createAccount');
  const credentialsRequired = !(registering && flagship);
  const passwordType = showPassword ? 'text' : 'password';

  return (
    <div className="flex h-full w-full flex-col bg-bg-tertiary" data-page="login">
      {titleBar}
      <div className="flex flex-1 items-center justify-center overflow-auto p-4">
        <div className="w-full max-w-md rounded-lg bg-bg-primary p-8 shadow-lg" data-login-card="">
          <h1 className="text-2xl font-bold text-text-primary">{t(registering ? 'login.createAccount' : 'login.welcomeBack')}</h1>
          <p className="mb-6 text-sm text-text-muted">{t(registering ? 'login.registerNewMatrix' : 'login.logInWithMatrix')}</p>

          {endReason === 'signedOutElsewhere' && (
            <div className="mb-4 rounded border border-yellow/40 bg-yellow/10 p-3 text-sm text-text-primary" role="alert" data-session-ended="">
              {t('login.sessionEnded')}
            </div>
          )}
          {endReason === 'notEndedOnServer' && (
            <div className="mb-4 rounded border border-yellow/40 bg-yellow/10 p-3 text-sm text-text-primary" role="alert" data-sign-out-unheard="">
              {t('login.signOutUnheard')}
            </div>
          )}
          {endReason === 'pageUnloaded' && (
            <div className="mb-4 rounded bg-bg-secondary p-3 text-sm text-text-secondary" data-reload-notice="">
              {t('login.reloadSignsOut')}
            </div>
          )}
          {probeMessage && (
            <div className="mb-4 rounded bg-bg-secondary p-3 text-sm text-text-secondary" data-probe={probeStatus}>
              {'key' in probeMessage ? t(probeMessage.key) : probeMessage.text}
            </div>
          )}
          {registering && flagship && (
            <div className="mb-4 rounded bg-bg-secondary p-3 text-sm text-text-secondary">{t('login.publicServerSignup')}</div>
          )}
          {registeringElsewhere && probeStatus === 'disabled' && (
            <div className="mb-4 rounded border border-yellow/40 bg-yellow/10 p-3 text-sm text-text-primary" data-registration-disabled="">
              {t('login.registrationDisabled')}
            </div>
          )}

          <form className="flex flex-col gap-4" onSubmit={onSubmit}>
            <div>
              <label className={labelClass} htmlFor="login-homeserver">
                {t('login.homeserver')}
              </label>
              <input
                id="login-homeserver"
                name="homeserver"
                type="url"
                required
                className={fieldClass}
                placeholder={DEFAULT_HOMESERVER_URL}
                value={homeserver}
                onChange={(e) => setHomeserver(e.target.value)}
              />
            </div>
            <div>
              <label className={labelClass} htmlFor="login-username">
                {t('login.username')}
              </label>
              <input
                id="login-username"
                name="username"
                autoComplete="username"
                required={credentialsRequired}
                className={fieldClass}
                placeholder="username"
                value={username}
                onChange={(e) => setUsername(e.target.value)}
              />
            </div>
            <div>
              <label className={labelClass} htmlFor="login-password">
                {t('login.password')}
              </label>
              <input
                id="login-password"
                name="password"
                type={passwordType}
                autoComplete={registering ? 'new-password' : 'current-password'}
                required={credentialsRequired}
                className={fieldClass}
                placeholder="Password"
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </div>
            {registeringElsewhere && (
              <>
                <div>
                  <label className={labelClass} htmlFor="login-confirm">
                    {t('login.confirmPassword')}
                  </label>
                  <input
                    id="login-confirm"
                    name="confirmPassword"
                    type={passwordType}
                    autoComplete="new-password"
                    required
                    className={fieldClass}
                    placeholder={t('login.password')}
                    value={confirmation}
                    onChange={(e) => setConfirmation(e.target.value)}
                  />
                </div>
                <div>
                  <label className={labelClass} htmlFor="login-token">
                    {t('login.registrationTokenOptional')}
                  </label>
                  <input
                    id="login-token"
                    name="registrationToken"
                    className={fieldClass}
                    placeholder={t('login.registrationTokenHint')}
                    value={token}
                    onChange={(e) => setToken(e.target.value)}
                  />
                </div>
                <div ref={requirementsRef}>
                  <button
                    type="button"
                    className="text-sm text-text-link hover:underline"
                    aria-expanded={requirementsOpen}
                    onClick={() => setRequirementsOpen((o) => !o)}
                  >
                    {t('login.passwordRequirements')}
                  </button>
                  {/* In the form's flow, so it pushes the fields below it down and never covers the submit button. */}
                  {requirementsOpen && (
                    <div className="mt-2 max-w-[288px] rounded bg-bg-floating p-3 shadow-lg" data-password-rules="">
                      <div className="mb-2 text-xs font-semibold uppercase text-text-secondary">{t('login.passwordStrength')}</div>
                      <ul className="text-sm">
                        {PASSWORD_RULE_KEYS.map((k) => (
                          <li key={k} className={rules[k] ? 'text-green' : 'text-text-muted'} data-rule={k} data-met={rules[k]}>
                            {t(`login.${k}`)}
                          </li>
                        ))}
                      </ul>
                    </div>
                  )}
                </div>
              </>
            )}
            <label className="flex items-center gap-2 text-sm text-text-secondary">
              <input type="checkbox" name="showPassword" checked={showPassword} onChange={(e) => setShowPassword(e.target.checked)} />
              {t('login.showPassword')}
            </label>

            {error && (
              <div className="rounded border border-red/60 bg-red/10 px-3 py-2 text-sm text-text-primary" role="alert" data-login-error="">
                {error}
              </div>
            )}
            {success && (
              <div className="rounded border border-green/60 bg-green/10 px-3 py-2 text-sm text-text-primary" data-login-success="">
                {success}
              </div>
            )}

            <button
              type="submit"
              disabled={submitDisabled}
              className="rounded bg-accent py-2 font-semibold text-white hover:bg-accent-hover disabled:opacity-50"
            >
              {submitLabel}
            </button>
          </form>
          <button
            type="button"
            disabled={busy}
            className="mt-4 text-sm text-text-link hover:underline disabled:opacity-50"
            onClick={toggleMode}
            data-mode-toggle=""
          >
            {t(registering ? 'login.backToLogin' : 'login.createNewAccount')}
          </button>
        </div>
      </div>
    </div>
  );
}
