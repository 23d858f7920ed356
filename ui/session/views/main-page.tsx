import { useEffect, useEffectEvent, useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { ClientEvent, SyncState, type MatrixClient } from 'matrix-js-sdk';
import { useAuthStore } from '../auth-store';
import { clientStartedWithoutServer, getClient, lastServerAnswerAt, useMatrixClient, useServerAnsweredSinceStart } from '../matrix-client';
import { isHost } from '../../shell/host/host-bridge';
import { useVaultNoticeStore } from '../vault-notice';
import { RESTORE_MARKS, restartSession, restoreSession, useRestoreContacting, type RestoreResult } from '../session-restore';
import { syncStateSource } from '../session-links';
import { useStandInSyncState } from '../sync-state';
import { failureReasonKey } from '../logic/failure-reason';
import { retrySync } from '../actions/retry-sync';
import { Splash, SplashProblem } from './splash';

type Phase = { kind: 'restoring' } | { kind: 'ready' } | { kind: 'blocked'; reason: string };

// How long the splash waits on a failing homeserver before it says what is wrong.
export const SYNC_TROUBLE_AFTER_MS = 5_000;
// How long the page waits on a homeserver that gives no answer at all (its
// requests hang, so no failure is ever reported) before it says so.
export const NO_ANSWER_AFTER_MS = 15_000;

const PRIMARY = 'rounded bg-accent px-4 py-2 text-sm text-white hover:bg-accent-hover disabled:opacity-50';
const SECONDARY = 'rounded bg-bg-input px-4 py-2 text-sm text-text-primary hover:bg-bg-hover disabled:opacity-50';

// The last failure the client's sync reported (its reconnecting and error
// states carry the failing request's error), forgotten once sync succeeds.
function useSyncFailure(client: MatrixClient | null): [unknown, () => void] {
  const [failure, setFailure] = useState<unknown>(null);
  useEffect(() => {
    setFailure(null);
    if (!client) return;
    const onSync = (state: SyncState, _prev: SyncState | null, data?: { error?: unknown }) => {
      if ((state === SyncState.Error || state === SyncState.Reconnecting) && data?.error) setFailure(data.error);
      else if (state === SyncState.Prepared || state === SyncState.Syncing) setFailure(null);
    };
    client.on(ClientEvent.Sync, onSync);
    return () => {
      client.off(ClientEvent.Sync, onSync);
    };
  }, [client]);
  return [failure, () => setFailure(null)];
}

// True once `active` has held for `ms` without a break.
function useHeldFor(active: boolean, ms: number, restart: number): boolean {
  const [held, setHeld] = useState(false);
  useEffect(() => {
    setHeld(false);
    if (!active) return;
    const timer = setTimeout(() => setHeld(true), ms);
    return () => clearTimeout(timer);
  }, [active, ms, restart]);
  return held;
}

// True once `active` has held for `ms` without the homeserver answering any
// request in that time. A server that answers is working, even if its first
// sync takes long.
function useUnanswered(active: boolean, ms: number, restart: number): boolean {
  const [unanswered, setUnanswered] = useState(false);
  useEffect(() => {
    setUnanswered(false);
    if (!active) return;
    const since = Date.now();
    const timer = setTimeout(() => setUnanswered(lastServerAnswerAt() < since), ms);
    return () => clearTimeout(timer);
  }, [active, ms, restart]);
  return unanswered;
}

function phaseOf(result: RestoreResult): Phase | null {
  if (result.kind === 'superseded') return null;
  return result.kind === 'blocked' ? { kind: 'blocked', reason: result.reason } : { kind: 'ready' };
}

// The page of the signed-in user: restores the session on a fresh start and
// shows the splash until the first sync pass has finished (and again while
// sync reports its error state). A homeserver that keeps failing is named
// after a short wait, with Retry and Sign out; the stored session stays as it
// is until the user chooses. `children` is the main layout, `titleBar` the
// window's title bar, drawn over every screen of the page.
export function MainPage({ children, titleBar }: { children?: ReactNode; titleBar?: ReactNode }) {
  const { t } = useTranslation();
  const [useSyncState] = useState(() => syncStateSource() ?? useStandInSyncState);
  const syncState = useSyncState();
  const client = useMatrixClient();
  const [phase, setPhase] = useState<Phase>(() => (getClient() ? { kind: 'ready' } : { kind: 'restoring' }));
  const [attempt, setAttempt] = useState(0);
  const [retries, setRetries] = useState(0);
  const [signingOut, setSigningOut] = useState(false);
  const [failure, forgetFailure] = useSyncFailure(client);
  const waiting = phase.kind === 'ready' && syncState !== 'PREPARED';
  const waitedLong = useHeldFor(waiting, SYNC_TROUBLE_AFTER_MS, retries);
  const contacting = useRestoreContacting();
  const unanswered = useUnanswered(waiting || (phase.kind === 'restoring' && contacting), NO_ANSWER_AFTER_MS, retries);
  const mounted = useRef(true);
  useEffect(
    () => () => {
      mounted.current = false;
    },
    [],
  );

  useEffect(() => {
    if (getClient()) return;
    let live = true;
    setPhase({ kind: 'restoring' });
    void restoreSession().then((result) => {
      const next = phaseOf(result);
      if (live && next) setPhase(next);
    });
    return () => {
      live = false;
    };
  }, [attempt]);

  // Whether the session outlives this page: not in a browser (a reload signs
  // out), nor in the desktop app without a keyring (quitting does).
  const memoryOnly = useVaultNoticeStore((s) => s.memoryOnly);
  const troubleText = t(!isHost() ? 'login.serverTroubleInBrowser' : memoryOnly ? 'login.serverTroubleUntilQuit' : 'login.serverTrouble');

  const signOut = () => {
    setSigningOut(true);
    void useAuthStore.getState().signOut();
  };
  const actions = (onRetry: () => void) => (
    <div className="flex gap-3">
      <button type="button" className={PRIMARY} disabled={signingOut} onClick={onRetry} data-action="retry">
        {t('actions.retry')}
      </button>
      <button type="button" className={SECONDARY} disabled={signingOut} onClick={signOut} data-action="sign-out">
        {t('nav.logout')}
      </button>
    </div>
  );

  // Starts the session's client anew, which asks the server's versions again.
  const restart = () => {
    forgetFailure();
    setRetries((n) => n + 1);
    setPhase({ kind: 'restoring' });
    void restartSession().then((result) => {
      const next = phaseOf(result);
      if (mounted.current && next) setPhase(next);
    });
  };

  // A client that started while the server could not be reached may ask for
  // what the server refuses: once the server answers again, it is rebuilt as
  // Retry would, without the user.
  const serverBack = useServerAnsweredSinceStart();
  const rebuildForServer = useEffectEvent(() => restart());
  useEffect(() => {
    if (serverBack && waiting) rebuildForServer();
  }, [serverBack, waiting]);

  if (phase.kind === 'blocked') {
    return (
      <Splash status={t('login.sessionRestoreFailed')} titleBar={titleBar}>
        <SplashProblem kind="restore">{phase.reason}</SplashProblem>
        {actions(() => setAttempt((n) => n + 1))}
      </Splash>
    );
  }
  if (unanswered && !(waiting && waitedLong && failure)) {
    // Its requests may never end: start the session's client anew.
    return (
      <Splash status={troubleText} titleBar={titleBar}>
        <SplashProblem kind="sync">{t('login.serverNoAnswer')}</SplashProblem>
        {actions(restart)}
      </Splash>
    );
  }
  if (phase.kind === 'restoring') return <Splash status={t('app.connecting')} titleBar={titleBar} />;
  if (syncState !== 'PREPARED') {
    if (waitedLong && failure) {
      // A client that started without the server's versions would only ask
      // again what the server refused: it is rebuilt, knowing the server.
      const retry = () => {
        if (clientStartedWithoutServer()) {
          restart();
          return;
        }
        forgetFailure();
        setRetries((n) => n + 1);
        retrySync();
      };
      return (
        <Splash status={troubleText} titleBar={titleBar}>
          <SplashProblem kind="sync">{t(failureReasonKey(failure) ?? 'login.serverError')}</SplashProblem>
          {actions(retry)}
        </Splash>
      );
    }
    return <Splash status={t('app.syncing')} titleBar={titleBar} />;
  }
  return <MainLayoutShown>{children}</MainLayoutShown>;
}

function MainLayoutShown({ children }: { children?: ReactNode }) {
  useEffect(() => {
    if (performance.getEntriesByName(RESTORE_MARKS.mainLayout).length === 0) performance.mark(RESTORE_MARKS.mainLayout);
  }, []);
  return <>{children}</>;
}
