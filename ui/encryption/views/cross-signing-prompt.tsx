// The small password box of the cross-signing setup, and the notice when
// the setup did not finish. It sits in the banner strip above the layout so
// that the rest of the window stays usable while it waits.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { useCrossSigningAuthStore } from '../cross-signing-auth';
import { setUpCrossSigning } from '../verification-store';
import { getClient } from '@/session';

const STRIP = 'flex flex-wrap items-center gap-3 border-b border-bg-tertiary bg-bg-secondary px-4 py-2 text-sm text-text-primary';
const BUTTON = 'shrink-0 rounded px-3 py-1 font-medium disabled:opacity-50';

export function CrossSigningPrompt() {
  const { t } = useTranslation();
  const prompt = useCrossSigningAuthStore((s) => s.prompt);
  const notice = useCrossSigningAuthStore((s) => s.notice);
  const busy = useCrossSigningAuthStore((s) => s.busy);
  const [password, setPassword] = useState('');

  if (prompt) {
    const submit = () => {
      if (password === '' || busy) return;
      useCrossSigningAuthStore.getState().submit(password);
      setPassword('');
    };
    return (
      <div role="region" aria-labelledby="cross-signing-title" data-cross-signing-prompt className={STRIP}>
        <div className="flex min-w-0 flex-1 flex-col">
          <span id="cross-signing-title" className="font-semibold">
            {t('errors.crossSigningPasswordTitle')}
          </span>
          <span className="text-text-secondary">{t('errors.crossSigningPasswordDesc')}</span>
          {prompt.wrongPassword && (
            <span role="alert" data-cross-signing-error className="self-start rounded bg-red/15 px-1.5 font-medium text-text-primary">
              {t('errors.incorrectPassword')}
            </span>
          )}
        </div>
        <form
          className="flex items-center gap-2"
          onSubmit={(e) => {
            e.preventDefault();
            submit();
          }}
        >
          <input
            type="password"
            autoComplete="current-password"
            autoFocus
            value={password}
            disabled={busy}
            placeholder={t('login.password')}
            aria-label={t('login.password')}
            onChange={(e) => setPassword(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Escape') useCrossSigningAuthStore.getState().cancel();
            }}
            className="w-56 rounded bg-bg-tertiary px-2 py-1 text-text-primary"
          />
          <button type="submit" disabled={busy || password === ''} className={`${BUTTON} bg-accent text-white hover:bg-accent-hover`}>
            {t('actions.confirm')}
          </button>
          <button
            type="button"
            disabled={busy}
            onClick={() => useCrossSigningAuthStore.getState().cancel()}
            className={`${BUTTON} bg-bg-tertiary text-text-primary`}
          >
            {t('actions.cancel')}
          </button>
        </form>
      </div>
    );
  }

  if (notice) {
    const retry = () => {
      const client = getClient();
      if (client) void setUpCrossSigning(client);
    };
    return (
      <div role="status" data-cross-signing-notice={notice} className={STRIP}>
        <span className="min-w-0 flex-1">{t(notice === 'cancelled' ? 'errors.crossSigningCancelled' : 'errors.crossSigningFailed')}</span>
        <button type="button" onClick={retry} className={`${BUTTON} bg-accent text-white hover:bg-accent-hover`}>
          {t('errors.tryAgain')}
        </button>
        <button
          type="button"
          onClick={() => useCrossSigningAuthStore.getState().dismissNotice()}
          className={`${BUTTON} bg-bg-tertiary text-text-primary`}
        >
          {t('actions.close')}
        </button>
      </div>
    );
  }
  return null;
}
