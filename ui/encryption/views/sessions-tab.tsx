// The settings page's "sessions" tab: the devices logged into the account,
// renamed and removed here, the verification state of this one, and the
// key cards between them.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import { checkOwnDeviceVerified, useDeviceVerificationStore, waitingRequest } from '../verification-store';
import { startOwnVerification } from '../actions/own-verification';
import type { SessionDevice } from '../types';
import { useMatrixClient } from '@/session';
import { loadSessions } from '../actions/load-sessions';
import { removeSession } from '../actions/remove-session';
import { renameSession } from '../actions/rename-session';
import { RecoveryCard, RecoveryKeyCard } from './recovery-cards';

const CARD = 'rounded-md bg-bg-secondary p-4';
const BUTTON = 'rounded bg-accent px-3 py-1.5 text-sm font-medium text-white hover:bg-accent-hover disabled:opacity-50';
const PLAIN = 'rounded bg-bg-tertiary px-3 py-1.5 text-sm text-text-primary';
const ICON = 'rounded p-1.5 text-text-muted hover:bg-bg-tertiary hover:text-text-primary';

function formatLastSeen(ts: number, language: string): string {
  return new Date(ts).toLocaleString(language, { year: 'numeric', month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });
}

export function SessionsTab() {
  const { t, i18n } = useTranslation();
  const client = useMatrixClient();
  const verified = useDeviceVerificationStore((s) => s.deviceVerified);
  const request = useDeviceVerificationStore(waitingRequest);
  const [devices, setDevices] = useState<SessionDevice[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ deviceId: string; name: string } | null>(null);
  const [confirming, setConfirming] = useState<{ deviceId: string; password: string } | null>(null);
  // Renaming and the removal's password each end at Escape before the settings page does.
  useEscapeLayer(() => setEditing(null), { open: editing !== null });
  useEscapeLayer(() => setConfirming(null), { open: confirming !== null });
  const [starting, setStarting] = useState(false);

  useEffect(() => {
    if (!client) {
      setLoading(false);
      return;
    }
    let alive = true;
    void loadSessions().then((result) => {
      if (!alive) return;
      if (result.ok) setDevices(result.value);
      else setError(result.error);
      setLoading(false);
    });
    // Never rejects: a check that fails counts as not verified, as the open tab's card shows.
    void checkOwnDeviceVerified(client);
    return () => {
      alive = false;
    };
  }, [client]);

  const verify = useCallback(async () => {
    if (request) {
      useDeviceVerificationStore.getState().setActiveRequest(request);
      return;
    }
    if (!client) return;
    setStarting(true);
    try {
      const result = await startOwnVerification();
      if (!result.ok) setError(result.error);
    } finally {
      setStarting(false);
    }
  }, [client, request]);

  const verifyLabel = (idle: string) => (starting ? t('settings.creatingRecoveryKey') : request ? t('settings.continueVerification') : idle);

  const saveName = async () => {
    if (!client || !editing) return;
    const name = editing.name.trim();
    if (!name) return;
    const result = await renameSession(editing.deviceId, name);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setDevices((list) => list.map((d) => (d.deviceId === editing.deviceId ? { ...d, displayName: name } : d)));
    setEditing(null);
  };

  const remove = async () => {
    if (!client || !confirming) return;
    const { deviceId, password } = confirming;
    if (!password.trim()) {
      setError(t('settings.enterPasswordToRemove'));
      return;
    }
    setRemoving(deviceId);
    const result = await removeSession(deviceId, password);
    setRemoving(null);
    if (!result.ok) {
      setError(result.error);
      return;
    }
    setDevices((list) => list.filter((d) => d.deviceId !== deviceId));
    setConfirming(null);
  };

  return (
    <div data-sessions-tab className="flex flex-col gap-4 p-4 text-text-primary">
      <div>
        <h2 className="text-xl font-bold">{t('settings.sessions')}</h2>
        <p className="text-sm text-text-muted">{t('settings.manageSessionsDesc')}</p>
      </div>

      <section data-verification-card className={`${CARD} flex flex-col gap-2`}>
        <h3 className="font-semibold">{t('settings.sessionVerification')}</h3>
        <p className="text-sm">{verified === true ? t('settings.deviceVerified') : t('settings.deviceNotVerified')}</p>
        {verified !== true && (
          <button type="button" className={`${BUTTON} self-start`} disabled={starting} onClick={() => void verify()}>
            {verifyLabel(t('settings.verifyThisDevice'))}
          </button>
        )}
      </section>

      <RecoveryCard
        setError={setError}
        verifyLabel={verifyLabel(t('settings.startVerification'))}
        verifyDisabled={starting}
        onVerify={() => void verify()}
      />
      <RecoveryKeyCard setError={setError} />

      {error && (
        <div data-sessions-error className="flex items-center justify-between gap-2 rounded border border-red/60 bg-red/10 p-3">
          <p role="alert" className="text-sm text-text-primary">
            {error}
          </p>
          <button type="button" className={PLAIN} onClick={() => setError(null)}>
            {t('settings.dismiss')}
          </button>
        </div>
      )}

      {loading ? (
        <div
          role="status"
          aria-label="Loading"
          className="mx-auto size-6 animate-spin rounded-full border-2 border-text-muted border-t-transparent"
        />
      ) : (
        <ul className="flex flex-col gap-2">
          {devices.map((d) => (
            <li key={d.deviceId} data-session={d.deviceId} className={`${CARD} ${d.isCurrent ? 'border border-accent' : ''}`}>
              <div className="flex items-start gap-3">
                <svg
                  viewBox="0 0 24 24"
                  className="mt-0.5 size-6 shrink-0 text-text-muted"
                  aria-hidden="true"
                  fill="none"
                  stroke="currentColor"
                  strokeWidth={1.75}
                >
                  <rect x="3" y="4" width="18" height="12" rx="1.5" />
                  <path d="M8 20h8M12 16v4" strokeLinecap="round" />
                </svg>
                <div className="min-w-0 flex-1">
                  {editing?.deviceId === d.deviceId ? (
                    <div className="flex gap-2">
                      <input
                        autoFocus
                        data-rename-input
                        className="min-w-0 flex-1 rounded bg-bg-tertiary px-2 py-1 text-sm"
                        placeholder={t('settings.deviceName')}
                        value={editing.name}
                        onChange={(e) => setEditing({ deviceId: d.deviceId, name: e.target.value })}
                        onKeyDown={(e) => {
                          if (e.key === 'Enter') void saveName();
                        }}
                      />
                      <button type="button" className={BUTTON} onClick={() => void saveName()}>
                        {t('settings.save')}
                      </button>
                      <button type="button" className={PLAIN} onClick={() => setEditing(null)}>
                        {t('settings.cancel')}
                      </button>
                    </div>
                  ) : (
                    <p className="truncate font-medium" data-session-name>
                      {d.displayName ?? d.deviceId}
                      {d.isCurrent && <span className="ml-2 rounded bg-accent px-1.5 py-0.5 text-xs text-white">Current</span>}
                    </p>
                  )}
                  <p className="truncate text-xs text-text-muted">
                    <span title={t('settings.deviceId')}>{d.deviceId}</span>
                    {d.lastSeenIp && <span> · IP: {d.lastSeenIp}</span>}
                    <span> · Last active: {d.lastSeenTs !== null ? formatLastSeen(d.lastSeenTs, i18n.language) : 'Unknown'}</span>
                  </p>
                </div>
                <button
                  type="button"
                  className={ICON}
                  title={t('settings.rename')}
                  aria-label={t('settings.rename')}
                  onClick={() => setEditing({ deviceId: d.deviceId, name: d.displayName ?? '' })}
                >
                  <svg viewBox="0 0 20 20" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.75}>
                    <path d="M13.5 3.5l3 3L7 16H4v-3z" strokeLinejoin="round" />
                  </svg>
                </button>
                {!d.isCurrent && (
                  <button
                    type="button"
                    className={ICON}
                    title={t('settings.removeSession')}
                    aria-label={t('settings.removeSession')}
                    disabled={removing === d.deviceId}
                    onClick={() => {
                      setError(null);
                      setConfirming({ deviceId: d.deviceId, password: '' });
                    }}
                  >
                    {removing === d.deviceId ? (
                      <span className="block size-4 animate-spin rounded-full border-2 border-text-muted border-t-transparent" />
                    ) : (
                      <svg viewBox="0 0 20 20" className="size-4" aria-hidden="true" fill="none" stroke="currentColor" strokeWidth={1.75}>
                        <path d="M4 6h12M8 6V4h4v2M6 6l1 10h6l1-10" strokeLinejoin="round" />
                      </svg>
                    )}
                  </button>
                )}
              </div>
              {confirming?.deviceId === d.deviceId && (
                <div className="mt-3 flex gap-2" data-remove-confirm>
                  <input
                    autoFocus
                    type="password"
                    className="min-w-0 flex-1 rounded bg-bg-tertiary px-2 py-1 text-sm"
                    placeholder={t('settings.enterPasswordConfirm')}
                    value={confirming.password}
                    onChange={(e) => setConfirming({ deviceId: d.deviceId, password: e.target.value })}
                    onKeyDown={(e) => {
                      if (e.key === 'Enter') void remove();
                    }}
                  />
                  <button type="button" className={BUTTON} disabled={removing === d.deviceId} onClick={() => void remove()}>
                    {removing === d.deviceId ? t('sessions.removing') : t('sessions.confirmRemove')}
                  </button>
                  <button type="button" className={PLAIN} onClick={() => setConfirming(null)}>
                    {t('settings.cancel')}
                  </button>
                </div>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
