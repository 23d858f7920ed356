// The search over every joined room: a dialog over the whole window that
// lists up to 30 matches; pressing one opens its room at the message.

import { Name } from '@/shell/primitives/name';
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import type { MatrixClient } from 'matrix-js-sdk';
import { Avatar } from '@/shell/primitives/avatar';
import { useEscapeLayer } from '@/shell/primitives/escape-layer';
import type { PanelProps } from '@/shell/slots/panels';
import { searchAllRooms } from '../message-search';
import { GLOBAL_SEARCH_ROWS } from '../logic/search-rows';
import { useMessageSearch } from './use-message-search';
import { CloseIcon, SearchIcon } from './icons';

const run = (client: MatrixClient, term: string) => searchAllRooms(client, term, GLOBAL_SEARCH_ROWS);
const dateTime = (ms: number) => new Date(ms).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: '2-digit', minute: '2-digit' });

export function GlobalSearch({ onClose, onSelect }: PanelProps['GlobalSearch']) {
  const { t } = useTranslation();
  const search = useMessageSearch(useCallback(run, []), 'Global search failed:');
  const layer = useEscapeLayer(onClose);

  return (
    <div
      className="fixed inset-below-title-bar bg-black/70 backdrop-blur-[4px]"
      style={{ zIndex: layer.zIndex }}
      onMouseDown={onClose}
      data-global-search=""
    >
      <div
        className="mx-auto mt-24 flex max-w-xl flex-col overflow-hidden rounded-lg bg-bg-secondary shadow-2xl"
        onMouseDown={(e) => e.stopPropagation()}
        role="dialog"
      >
        <div className="flex items-center gap-2 border-b border-bg-tertiary px-4 py-3">
          <SearchIcon className="size-5 shrink-0 text-text-muted" />
          <input
            autoFocus
            type="text"
            value={search.query}
            placeholder={t('chat.searchAllMessages')}
            className="min-w-0 flex-1 bg-transparent text-text-primary outline-none"
            onChange={(e) => search.setQuery(e.target.value)}
            data-global-search-input=""
          />
          {search.searching && (
            <div className="size-4 shrink-0 animate-spin rounded-full border-2 border-text-muted border-t-transparent" data-searching="" />
          )}
          <button type="button" className="text-text-muted hover:text-text-primary" onClick={onClose} aria-label={t('actions.close')}>
            <CloseIcon />
          </button>
        </div>
        <div className="max-h-96 overflow-y-auto p-2">
          {!search.searched ? (
            <p className="p-4 text-center text-sm text-text-muted">Search messages across all your rooms</p>
          ) : !search.searching && search.rows.length === 0 ? (
            <p className="p-4 text-center text-sm text-text-muted" data-no-results="">
              {t('chat.noResultsFound')}
            </p>
          ) : (
            search.rows.map((row, i) => (
              <button
                key={`${row.eventId}-${i}`}
                type="button"
                className="flex w-full items-start gap-3 rounded-sm px-2 py-2 text-left hover:bg-bg-hover"
                onClick={() => {
                  onSelect(row.roomId ?? '', row.eventId);
                  onClose();
                }}
                data-global-result={row.eventId}
              >
                <Avatar name={row.senderName} url={row.senderAvatar} mxcUrl={row.senderMxcAvatar} size={32} />
                <div className="min-w-0 flex-1">
                  <div className="flex min-w-0 items-baseline gap-2 text-sm">
                    <Name className="font-medium text-text-primary">{row.senderName}</Name>
                    <span className="truncate text-text-muted" data-result-room="">
                      in #{row.roomName}
                    </span>
                    <span className="ml-auto shrink-0 text-xs text-text-muted">{dateTime(row.timestamp)}</span>
                  </div>
                  <p className="truncate text-sm text-text-secondary" data-result-body="">
                    {row.body}
                  </p>
                </div>
              </button>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
