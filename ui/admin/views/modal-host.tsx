// The one place where the administration dialogs and the full-window settings
// page appear: the dialog of `activeModal`, its module fetched on its first
// opening and kept for the page's life. A module that cannot be fetched is
// said so in a dialog of its own, and fetched again at the next opening; the
// dialogs beside this host are not touched by it.
import { createElement } from 'react';
import { lazyView, LoadFailureDialog } from '@/shell/layout/lazy-view';
import { providedPanel } from '@/shell/slots/panels';
import { useUiStore } from '@/shell/stores/ui-store';
import { modalModules } from '../modal-modules';
import type { ModalDialog } from '../types';

const loaded = new Map<string, ModalDialog>();

function DialogNotLoaded() {
  const closeModal = useUiStore((s) => s.closeModal);
  return <LoadFailureDialog onClose={closeModal} />;
}

/** The lazily loaded dialog of an id; one per id for the page's life. Null for an unknown id. */
function dialogFor(id: string): ModalDialog | null {
  if (!Object.hasOwn(modalModules, id)) return null;
  let view = loaded.get(id);
  if (!view) {
    view = lazyView(modalModules[id], DialogNotLoaded);
    loaded.set(id, view);
  }
  return view;
}

function SettingsPageModal() {
  const Page = providedPanel('SettingsPage');
  return Page ? createElement(Page, {}) : null;
}

export function ModalHost() {
  const activeModal = useUiStore((s) => s.activeModal);
  if (activeModal === null) return null;
  const Dialog = activeModal === 'settings' ? SettingsPageModal : dialogFor(activeModal);
  if (!Dialog) return null;
  return <Dialog />;
}
