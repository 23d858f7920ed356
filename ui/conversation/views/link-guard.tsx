// Where a message link leads, made visible: a status line at the bottom left
// of the window while a link is pointed at or focused (the desktop window
// has no status bubble of its own), and a question before a link whose
// text names another address than its target opens.

import type { SyntheticEvent } from 'react';
import { createPortal } from 'react-dom';
import { useTranslation } from 'react-i18next';
import { Modal } from '@/shell/primitives/modal';
import { shownTarget } from '../logic/link-target';

/** The status line showing `href`, drawn over the window's bottom left corner, above every overlay. */
export function LinkStatusLine({ href }: { href: string }) {
  return createPortal(
    <div
      role="status"
      data-link-status=""
      className="pointer-events-none fixed bottom-0 left-0 z-[1000] max-w-[min(60vw,640px)] truncate rounded-tr border-t border-r border-border bg-bg-floating px-2 py-0.5 text-xs text-text-secondary shadow"
    >
      <bdi dir="ltr">{shownTarget(href)}</bdi>
    </div>,
    document.body,
  );
}

/** Asks whether to open `href`, showing it in full. */
export function LinkConfirmDialog({ href, onOpen, onCancel }: { href: string; onOpen(): void; onCancel(): void }) {
  const { t } = useTranslation();
  // Presses inside the dialog stay in it: React passes them up through the
  // portal to the message row, whose own press and menu handlers must not see them.
  const keep = (e: SyntheticEvent) => e.stopPropagation();
  return createPortal(
    <div className="contents" onClick={keep} onAuxClick={keep} onDoubleClick={keep} onContextMenu={keep} onMouseDown={keep} onMouseOver={keep}>
      <Modal title={t('chat.linkConfirmTitle')} onClose={onCancel}>
        <div data-link-confirm="">
          <p className="text-sm text-text-secondary">{t('chat.linkConfirmText')}</p>
          <p className="mt-2 max-h-32 overflow-auto rounded bg-bg-floating px-2 py-1 font-mono text-xs break-all text-text-primary select-text">
            <bdi dir="ltr" data-link-confirm-target="">
              {shownTarget(href)}
            </bdi>
          </p>
          <div className="mt-4 flex justify-end gap-2">
            <button type="button" className="rounded px-3 py-1.5 text-sm text-text-primary hover:bg-bg-hover" onClick={onCancel}>
              {t('chat.linkCancel')}
            </button>
            <button type="button" className="rounded bg-accent px-3 py-1.5 text-sm text-white hover:opacity-90" onClick={onOpen}>
              {t('chat.linkOpen')}
            </button>
          </div>
        </div>
      </Modal>
    </div>,
    document.body,
  );
}
