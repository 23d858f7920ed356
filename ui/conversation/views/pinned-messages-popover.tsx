// The room's pinned messages, read when the panel opens and when its room
// changes.

import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { SearchResultRow } from '../types';
import { loadPinnedRows } from '../pinned-messages';
import { getClient } from '@/session';
import { ResultRow } from './search-rows';
import { CloseIcon } from './icons';

export function PinnedMessagesPopover({ roomId, onClose }: { roomId: string; onClose(): void }) {
  const { t } = useTranslation();
  const [rows, setRows] = useState<SearchResultRow[] | null>(null);

  useEffect(() => {
    setRows(null);
    const client = getClient();
    if (!client) return;
    let current = true;
    loadPinnedRows(client, roomId)
      .then((found) => {
        if (current && found) setRows(found);
      })
      .catch((e: unknown) => {
        console.error('Failed to load pinned messages:', e);
        if (current) setRows([]);
      });
    return () => {
      current = false;
    };
  }, [roomId]);

  return (
    <div className="w-80 rounded-md border border-bg-tertiary bg-bg-floating shadow-xl" data-popover="pins">
      <div className="flex items-center justify-between border-b border-bg-tertiary px-3 py-2">
        <span className="text-sm font-semibold text-text-primary">{t('chat.pinnedMessages')}</span>
        <button type="button" className="text-text-muted hover:text-text-primary" onClick={onClose} aria-label={t('actions.close')}>
          <CloseIcon />
        </button>
      </div>
      <div className="max-h-80 overflow-y-auto p-2">
        {rows === null ? (
          <p className="p-2 text-sm text-text-muted">{t('chat.loading')}</p>
        ) : rows.length === 0 ? (
          <p className="p-2 text-sm text-text-muted" data-pins-empty="">
            {t('chat.noPinnedMessages')}
          </p>
        ) : (
          rows.map((row) => <ResultRow key={row.eventId} row={row} withTime={false} lines={3} />)
        )}
      </div>
    </div>
  );
}
