// Leaving a space from its settings; its channels stay joined.
import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { getClient, useRoomStore } from '../seams';

export function LeaveSpaceControl({ spaceId, close }: { spaceId: string; close(): void }) {
  const { t } = useTranslation();
  const [confirming, setConfirming] = useState(false);
  const [leaving, setLeaving] = useState(false);

  const leave = async () => {
    const client = getClient();
    if (!client) return;
    setLeaving(true);
    try {
      await client.leave(spaceId);
      const rooms = useRoomStore.getState();
      rooms.removeRoom(spaceId);
      rooms.selectSpace(null);
      close();
    } catch (err) {
      console.error('Failed to leave space:', err);
      setLeaving(false);
    }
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
