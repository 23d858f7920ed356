import { useTranslation } from 'react-i18next';
import { useVaultNoticeStore } from '../vault-notice';

// A bar along the bottom of the window while the session's secrets are kept
// in memory only; it goes for good once dismissed. The routes give it a space
// of its own under the page, so it covers neither the composer nor the user
// panel.
export function KeyringNotice() {
  const { t } = useTranslation();
  const shown = useVaultNoticeStore((s) => s.memoryOnly && !s.dismissed);
  const dismiss = useVaultNoticeStore((s) => s.dismiss);
  if (!shown) return null;
  return (
    <div
      className="flex shrink-0 items-center justify-center gap-4 bg-bg-floating px-4 py-2 text-sm text-text-primary shadow-lg"
      role="status"
      data-keyring-notice=""
    >
      <span>{t('login.keyringUnavailable')}</span>
      <button type="button" className="rounded bg-bg-input px-3 py-1 text-text-primary hover:bg-bg-hover" onClick={dismiss}>
        {t('actions.close')}
      </button>
    </div>
  );
}
