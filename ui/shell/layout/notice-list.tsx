// The notice list in the window's lower right corner: failures of
// operations, newest at the bottom, each with a close button. Read out by
// assistive technology as it appears. Drawn above every overlay, however
// many are open (they take z-index 50 upward, one each).
import { useTranslation } from 'react-i18next';
import { useNoticeStore } from '../stores/notice-store';

export function NoticeList() {
  const { t } = useTranslation();
  const notices = useNoticeStore((s) => s.notices);
  const dismiss = useNoticeStore((s) => s.dismiss);
  return (
    <div
      className="pointer-events-none fixed right-4 bottom-4 z-[1000] flex w-80 max-w-[calc(100vw-2rem)] flex-col gap-2"
      role="status"
      data-notices=""
    >
      {notices.map((notice) => (
        <div
          key={notice.id}
          className="pointer-events-auto flex items-start gap-2 rounded-md border border-red/40 bg-bg-secondary px-3 py-2 text-sm text-text-primary shadow-lg"
          data-notice={notice.id}
        >
          <span className="min-w-0 flex-1 break-words" dir="auto">
            {notice.text}
          </span>
          <button
            type="button"
            onClick={() => dismiss(notice.id)}
            className="shrink-0 rounded-sm px-1 text-text-muted hover:bg-bg-hover hover:text-text-primary"
            title={t('actions.close')}
            aria-label={t('actions.close')}
            data-notice-close=""
          >
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
