import { useEffect, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useAuthStore } from '../auth-store';
import { getClient } from '../matrix-client';
import { RESTORE_MARKS, restoreSession } from '../session-restore';
import { syncStateSource } from '../session-links';
import { useStandInSyncState } from '../sync-state';
import { Splash } from './splash';

type Phase = { kind: 'restoring' } | { kind: 'ready' } | { kind: 'blocked'; reason: string };

// The page of the signed-in user: restores the session on a fresh start and
// shows the splash until the first sync pass has finished (and again while
// sync reports its error state). `children` is the main layout.
export function MainPage({ children }: { children?: ReactNode }) {
  const { t } = useTranslation();
  const [useSyncState] = useState(() => syncStateSource() ?? useStandInSyncState);
  const syncState = useSyncState();
  const [phase, setPhase] = useState<Phase>(() => (getClient() ? { kind: 'ready' } : { kind: 'restoring' }));
  const [attempt, setAttempt] = useState(0);

  useEffect(() => {
    if (getClient()) return;
    let live = true;
    setPhase({ kind: 'restoring' });
    void restoreSession().then((result) => {
      if (!live) return;
      setPhase(result.kind === 'blocked' ? { kind: 'blocked', reason: result.reason } : { kind: 'ready' });
    });
    return () => {
      live = false;
    };
  }, [attempt]);

  if (phase.kind === 'blocked') {
    return (
      <Splash status={t('login.sessionRestoreFailed')}>
        <p className="max-w-md text-center text-sm text-red" data-restore-error="">
          {phase.reason}
        </p>
        <div className="flex gap-3">
          <button
            type="button"
            className="rounded bg-accent px-4 py-2 text-sm text-white hover:bg-accent-hover"
            onClick={() => setAttempt((n) => n + 1)}
          >
            {t('actions.retry')}
          </button>
          <button
            type="button"
            className="rounded bg-bg-input px-4 py-2 text-sm text-text-primary hover:bg-bg-hover"
            onClick={() => void useAuthStore.getState().signOut()}
          >
            {t('nav.logout')}
          </button>
        </div>
      </Splash>
    );
  }
  if (phase.kind === 'restoring') return <Splash status={t('app.connecting')} />;
  if (syncState !== 'PREPARED') return <Splash status={t('app.syncing')} />;
  return <MainLayoutShown>{children}</MainLayoutShown>;
}

function MainLayoutShown({ children }: { children?: ReactNode }) {
  useEffect(() => {
    if (performance.getEntriesByName(RESTORE_MARKS.mainLayout).length === 0) performance.mark(RESTORE_MARKS.mainLayout);
  }, []);
  return <>{children}</>;
}
