// The new direct message dialog: find a user in the homeserver's directory,
// or type a full user id, and open the direct room with them (an existing
// direct room is reused; a new one is recorded in "m.direct").
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { findUsers } from '../actions/find-users';
import { openDirectRoom } from '../actions/open-direct-room';
import { enterStartsDm, offeredUsers, UserSearch, type SearchView, type UserResult } from '../logic/user-search';
import { Avatar } from '@/shell/primitives/avatar';
import { DialogFooter, Modal } from '@/shell/primitives/modal';
import { useUiStore } from '@/shell/stores/ui-store';

const NO_RESULTS: readonly UserResult[] = [];

export function CreateDmModal() {
  const { t } = useTranslation();
  const closeModal = useUiStore((s) => s.closeModal);
  const [query, setQuery] = useState('');
  const [view, setView] = useState<SearchView>({ results: [], searching: false });
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const busy = useRef(false);
  const live = useRef(true);
  const field = useRef<HTMLInputElement>(null);
  const [search] = useState(
    () =>
      new UserSearch({
        search: async (term) => {
          if (live.current) setError(null);
          // A failed search shows as no match; the action has logged it.
          const found = await findUsers(term);
          return found.ok ? found.value : [];
        },
        show: (v) => {
          if (live.current) setView(v);
        },
      }),
  );

  useEffect(() => {
    live.current = true;
    field.current?.focus();
    return () => {
      live.current = false;
      search.dispose();
    };
  }, [search]);

  const start = async (userId: string) => {
    if (busy.current) return;
    busy.current = true;
    setStarting(true);
    setError(null);
    const opened = await openDirectRoom(userId);
    busy.current = false;
    if (opened.ok) {
      closeModal();
      return;
    }
    if (live.current) {
      setError(opened.error);
      setStarting(false);
    }
  };

  const offered = offeredUsers(query, view.searching ? NO_RESULTS : view.results);

  const onQuery = (q: string) => {
    setQuery(q);
    search.setQuery(q);
  };

  return (
    <Modal title={t('modals.newDirectMessage')} onClose={closeModal}>
      <div className="flex flex-col gap-3" data-dialog="createDm">
        <label className="block">
          <span className="mb-2 block text-xs font-bold uppercase text-text-muted">Find a user</span>
          <input
            ref={field}
            data-dm-query=""
            value={query}
            onChange={(e) => onQuery(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              const id = enterStartsDm(query);
              if (id) void start(id);
            }}
            placeholder={t('modals.searchPlaceholder')}
            className="w-full rounded-sm bg-bg-input px-3 py-2 text-sm text-text-primary outline-none focus:ring-2 focus:ring-accent"
          />
        </label>
        <div className="text-xs text-text-muted">Enter a full Matrix ID or search by name</div>
        <div className="max-h-[240px] overflow-y-auto" data-dm-results="">
          {view.searching && (
            <div className="py-2 text-sm text-text-muted" data-dm-searching="">
              {t('modals.searching')}
            </div>
          )}
          {/* While a search runs, only a typed full user id is offered (the older results are hidden). */}
          {offered.length === 0
            ? !view.searching && query.trim() !== '' && <div className="py-2 text-sm text-text-muted">{t('modals.noUsersFound')}</div>
            : offered.map((r) => (
                <button
                  key={r.userId}
                  type="button"
                  data-dm-user={r.userId}
                  disabled={starting}
                  onClick={() => void start(r.userId)}
                  className="flex w-full items-center gap-3 rounded-sm px-2 py-1.5 text-left hover:bg-bg-hover disabled:opacity-50"
                >
                  <Avatar name={r.displayName ?? r.userId} url={r.avatarUrl} mxcUrl={r.avatarMxc} size={36} />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm text-text-primary" dir="auto">
                      {r.displayName ?? r.userId}
                    </span>
                    <span className="block truncate text-xs text-text-muted">{r.userId}</span>
                  </span>
                  <span aria-hidden="true" className="text-text-muted">
                    →
                  </span>
                </button>
              ))}
        </div>
        {error && (
          <div className="text-sm text-red" data-dialog-error="">
            {error}
          </div>
        )}
        <DialogFooter cancelText={t('modals.cancel')} onCancel={closeModal} />
      </div>
    </Modal>
  );
}
