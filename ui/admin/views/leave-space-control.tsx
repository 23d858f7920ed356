// Leaving a space from its settings; its channels stay joined.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { leaveSpace } from '../actions/leave-space';

export function LeaveSpaceControl({ spaceId, close }: { spaceId: string; close(): void }) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState(false);
  const [leaving, setLeaving] = useState(false);

  const leave = async () => {
    setLeaving(true);
    const result = await leaveSpace(spaceId);
    if (result.ok) close();
    // A failure shows no text: the confirmation comes back enabled, the space still listed.
    else setLeaving(false);
  };

  if (!confirming) {
    return (
      <button type="button" onClick={() => setConfirming(true)} className="text-sm font-medium text-red hover:underline" data-leave-space="">
        {t('space.leave')}
      </button>
    );
  }
  return (
    <div className="flex items-center gap-3">
      <span className="text-sm text-text-secondary">{t('modals.areYouSure')}</span>
      <button
        type="button"
        disabled={leaving}
        onClick={() => void leave()}
        className="rounded-sm bg-red px-3 py-1.5 text-sm font-medium text-white disabled:opacity-50"
        data-leave-space-confirm=""
      >
        {leaving ? t('space.leaving') : t('space.yesLeave')}
      </button>
      <button type="button" onClick={() => setConfirming(false)} className="text-sm text-text-muted hover:text-text-primary">
        {t('modals.cancel')}
      </button>
    </div>
  );
}
