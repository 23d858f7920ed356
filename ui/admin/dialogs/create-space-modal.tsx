// The create space dialog ("server" in the interface): a private space, then selected.
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { createSpace } from '../actions/create-space';
import { DialogFooter, Modal } from '@/shell/primitives/modal';
import { useUiStore } from '@/shell/stores/ui-store';

export function CreateSpaceModal() {
  const { t } = useTranslation();
  const closeModal = useUiStore((s) => s.closeModal);
  const [name, setName] = useState('');
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    field.current?.focus();
    return () => {
      live.current = false;
    };
  }, []);

  const create = async () => {
    if (!name.trim() || creating) return;
    setCreating(true);
    setError(null);
    const result = await createSpace(name);
    if (result.ok) closeModal();
    else if (live.current) setError(result.error);
    if (live.current) setCreating(false);
  };

  return (
    <Modal title={t('modals.createSpace')} onClose={closeModal}>
      <div className="flex flex-col gap-4" data-dialog="createSpace">
        <label className="block">
          <span className="mb-2 block text-xs font-bold uppercase text-text-muted">{t('modals.spaceName')}</span>
          <input
            ref={field}
            data-space-name=""
            value={name}
            onChange={(e) => setName(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter') {
                e.preventDefault();
                void create();
              }
            }}
            placeholder={t('modals.mySpace')}
            className="w-full rounded-sm bg-bg-input px-3 py-2 text-sm text-text-primary outline-none focus:ring-2 focus:ring-accent"
          />
        </label>
        {error && (
          <div className="text-sm text-red" data-dialog-error="">
            {error}
          </div>
        )}
        <DialogFooter
          cancelText={t('modals.cancel')}
          onCancel={closeModal}
          action={{
            name: 'create',
            text: creating ? t('modals.creating') : t('modals.createSpace'),
            onClick: () => void create(),
            disabled: creating || name.trim() === '',
          }}
        />
      </div>
    </Modal>
  );
}
