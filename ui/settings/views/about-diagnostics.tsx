// The About tab (version, update check and installation) and the
// Diagnostics tab (runtime facts, the update check as a diagnostic, and a
// record for problem reports).
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { callHost, invokeHost, isHost } from '@/shell/host/host-bridge';
import { usePlatform } from '@/shell/platform/platform';
import { failureText, updateDiagnosticsText, updateMessage, type UpdateCheckResult } from '../logic/diagnostics';
import { copyDiagnostics } from '../actions/copy-diagnostics';
import { useAuthStore } from '@/session';
import { useRoomStore } from '@/sync';
import { Card, TabPage } from './forms';

/** "Web" outside the host; the host's version inside it, "Unknown" when it does not answer. */
function useAppVersion(): string {
  const [version, setVersion] = useState(() => (isHost() ? '' : 'Web'));
  useEffect(() => {
    if (!isHost()) return;
    let live = true;
    void invokeHost('plugin:app|version', {}).then((answer) => {
      if (live) setVersion(answer.ok ? answer.value : 'Unknown');
    });
    return () => {
      live = false;
    };
  }, []);
  return version;
}

const DESKTOP = new Set(['macos', 'windows', 'linux']);

export function AboutTab() {
  const { t } = useTranslation();
  const version = useAppVersion();
  const platform = usePlatform();
  const inHost = isHost();
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [available, setAvailable] = useState(false);
  const [message, setMessage] = useState('');
  const [error, setError] = useState('');
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const check = async () => {
    if (!isHost()) {
      setMessage(t('settings.updatesOnlyDesktop'));
      return;
    }
    setChecking(true);
    setError('');
    setMessage('');
    try {
      const result = await callHost('check_for_updates');
      if (!live.current) return;
      setAvailable(result.available);
      const { key, version: shown } = updateMessage(result);
      setMessage(t(key, { version: shown }));
    } catch (err) {
      console.error('Update check failed:', err);
      if (!live.current) return;
      setAvailable(false);
      // The host's failures are texts.
      setError(`Failed to check for updates: ${failureText(err)}`);
    } finally {
      if (live.current) setChecking(false);
    }
  };

  const install = async () => {
    if (!isHost()) return;
    setInstalling(true);
    setError('');
    setMessage(t('settings.downloadingUpdate'));
    try {
      await callHost('install_update');
      if (live.current) setMessage(t('settings.updateInstalled'));
    } catch (err) {
      console.error('Update install failed:', err);
      if (live.current) setError(t('settings.updateInstallFailed', { error: failureText(err) }));
    } finally {
      if (live.current) setInstalling(false);
    }
  };

  return (
    <TabPage title={t('settings.about')} description="Information about Vexlorin.">
      <Card title={t('settings.version')}>
        <div className="text-[18px]" data-app-version="">
          v{version}
        </div>
        <div className="text-[13px] text-text-muted">{inHost ? t('settings.desktopApp') : t('settings.webVersion')}</div>
      </Card>
      {DESKTOP.has(platform) && (
        <Card title={t('settings.updates')}>
          <div className="flex flex-col items-start gap-2" data-updates="">
            <button
              type="button"
              data-check-updates=""
              disabled={checking || !inHost}
              onClick={() => void check()}
              className="rounded bg-accent px-3 py-1.5 text-[14px] text-white disabled:opacity-50"
            >
              {checking ? t('settings.checking') : t('settings.checkForUpdates')}
            </button>
            {message && (
              <div data-update-message="" className="text-[14px]">
                {message}
              </div>
            )}
            {error && (
              <div data-update-error="" className="text-[14px] text-red">
                {error}
              </div>
            )}
            {available && (
              <button
                type="button"
                data-install-update=""
                disabled={installing}
                onClick={() => void install()}
                className="rounded bg-green px-3 py-1.5 text-[14px] text-white disabled:opacity-50"
              >
                {installing ? t('settings.installing') : t('settings.installUpdate')}
              </button>
            )}
          </div>
        </Card>
      )}
    </TabPage>
  );
}

const WEB_RESULT: UpdateCheckResult = { available: false, currentVersion: 'web', latestVersion: null };
const COPIED_MS = 1500;

export function DiagnosticsTab() {
  const { t } = useTranslation();
  const version = useAppVersion();
  const userId = useAuthStore((s) => s.userId);
  const homeserverUrl = useAuthStore((s) => s.homeserverUrl);
  const isLoggedIn = useAuthStore((s) => s.isLoggedIn);
  const syncState = useRoomStore((s) => s.syncState);
  const selectedRoomId = useRoomStore((s) => s.selectedRoomId);
  const selectedSpaceId = useRoomStore((s) => s.selectedSpaceId);
  const roomCount = useRoomStore((s) => s.rooms.size);
  const [diagnostics, setDiagnostics] = useState('');
  const [feedback, setFeedback] = useState('');
  const [checking, setChecking] = useState(false);
  const live = useRef(true);
  const feedbackTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (feedbackTimer.current) clearTimeout(feedbackTimer.current);
    };
  }, []);

  const run = async () => {
    setChecking(true);
    let text: string;
    try {
      const result = isHost() ? await callHost('check_for_updates') : WEB_RESULT;
      text = updateDiagnosticsText(result);
    } catch (err) {
      text = `Update check failed: ${failureText(err)}`;
    }
    if (!live.current) return;
    setDiagnostics(text);
    setChecking(false);
  };

  const copy = async () => {
    const copied = await copyDiagnostics({
      appVersion: version,
      userAgent: navigator.userAgent,
      auth: { userId, homeserverUrl, isLoggedIn },
      rooms: { syncState, selectedRoomId, selectedSpaceId, roomCount },
      updaterDiagnostics: diagnostics,
    });
    if (!live.current) return;
    if (feedbackTimer.current) clearTimeout(feedbackTimer.current);
    if (!copied.ok) {
      setFeedback(copied.error);
      return;
    }
    setFeedback(t('settings.diagnosticsCopied'));
    feedbackTimer.current = setTimeout(() => setFeedback(''), COPIED_MS);
  };

  const line = (label: string, value: string | number) => (
    <div className="flex gap-2 text-[14px]">
      <span className="text-text-muted">{label}</span>
      <span className="break-all">{value}</span>
    </div>
  );

  return (
    <TabPage title={t('settings.devices')} description="Runtime details for debugging sync, update, and environment issues.">
      <Card>
        <div className="flex flex-col gap-1" data-diagnostics-facts="">
          {line('App Version:', version)}
          {line('Sync State:', syncState)}
          {line('Rooms Loaded:', roomCount)}
          {line('Selected Space:', selectedSpaceId ?? 'none')}
          {line('Selected Room:', selectedRoomId ?? 'none')}
        </div>
        <div className="mt-4 flex flex-wrap gap-2">
          <button
            type="button"
            data-run-diagnostics=""
            disabled={checking}
            onClick={() => void run()}
            className="rounded bg-accent px-3 py-1.5 text-[14px] text-white disabled:opacity-50"
          >
            {checking ? t('settings.checkingUpdates') : t('settings.runUpdateDiagnostics')}
          </button>
          <button type="button" data-copy-diagnostics="" onClick={() => void copy()} className="rounded bg-bg-active px-3 py-1.5 text-[14px]">
            {t('settings.copyDiagnosticsJson')}
          </button>
        </div>
        {diagnostics && (
          <div data-diagnostics-text="" className="mt-3 text-[12px] text-text-muted">
            {diagnostics}
          </div>
        )}
        {feedback && (
          <div data-copy-feedback="" className="mt-1 text-[12px] text-green">
            {feedback}
          </div>
        )}
      </Card>
    </TabPage>
  );
}
