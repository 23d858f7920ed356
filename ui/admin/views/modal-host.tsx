// The one place where the administration dialogs and the full-window settings
// page appear: the dialog of `activeModal`, its module fetched on its first
// opening and kept for the page's life. A module that cannot be fetched
// fails the render, for the layout's error boundary to show.
import { createElement, lazy, Suspense, type LazyExoticComponent } from 'react';
import { providedPanel } from '@/shell/slots/panels';
import { useUiStore } from '@/shell/stores/ui-store';
import { modalModules } from '../modal-modules';
import type { ModalDialog } from '../types';

const loaded = new Map<string, LazyExoticComponent<ModalDialog>>();

/** The lazily loaded dialog of an id; one per id for the page's life. Null for an unknown id. */
function dialogFor(id: string): LazyExoticComponent<ModalDialog> | null {
  if (!Object.hasOwn(modalModules, id)) return null;
  let view = loaded.get(id);
  if (!view) {
    const load = modalModules[id];
    view = lazy(() => load().then((component) => ({ default: component })));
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
  return (
    <Suspense fallback={null}>
      <Dialog />
    </Suspense>
  );
}
