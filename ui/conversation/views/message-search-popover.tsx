// The room's own message search, 400 ms after the last keystroke.

import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import type { MatrixClient } from 'matrix-js-sdk';
import { searchRoom } from '../message-search';
import { ROOM_SEARCH_ROWS } from '../logic/search-rows';
import { useMessageSearch } from './use-message-search';
import { ResultRow } from './search-rows';

export function MessageSearchPopover({ roomId, onClose }: { roomId: string; onClose(): void }) {
  const { t } = useTranslation();
  const run = useCallback((client: MatrixClient, term: string) => searchRoom(client, roomId, term, ROOM_SEARCH_ROWS), [roomId]);
  const search = useMessageSearch(run, 'Search failed:');
  useEscapeLayer(onClose);

  return (
    <div className="w-96 rounded-md border border-bg-tertiary bg-bg-floating shadow-xl" data-popover="search">
      <div className="p-2">
        <input
          autoFocus
          type="text"
          value={search.query}
          placeholder={t('chat.searchMessages')}
          className="w-full rounded-sm bg-bg-tertiary px-2 py-1.5 text-sm text-text-primary outline-none"
          onChange={(e) => search.setQuery(e.target.value)}
          data-room-search=""
        />
      </div>
      <div className="max-h-80 overflow-y-auto px-2 pb-2">
        {search.searching ? (
          <p className="p-2 text-sm text-text-muted">{t('chat.searching')}</p>
        ) : search.searched && search.rows.length === 0 ? (
          <p className="p-2 text-sm text-text-muted" data-no-results="">
            {t('chat.noResultsFound')}
          </p>
        ) : (
          search.rows.map((row, i) => <ResultRow key={`${row.eventId}-${i}`} row={row} withTime lines={2} />)
        )}
      </div>
    </div>
  );
}
