// Plugs the settings page into the page: the embedded page of the mobile
// stack, and the full-window page of the modal "settings". The page's module
// is fetched on its first opening only; when that fails, the page says so in
// its place and is fetched again at its next opening.
import { createElement } from 'react';
import { lazyView, LoadFailureDialog, LoadFailureText } from '@/shell/layout/lazy-view';
import { providePanel, providePanelStandIn } from '@/shell/slots/panels';
import { useUiStore } from '@/shell/stores/ui-store';

// The embedded page says it in its place; the full-window page in a dialog that closes like the page.
function SettingsNotLoaded({ embedded }: { embedded?: boolean }) {
  const closeModal = useUiStore((s) => s.closeModal);
  return embedded ? createElement(LoadFailureText) : createElement(LoadFailureDialog, { onClose: closeModal });
}

const SettingsPage = lazyView(() => import('./views/settings-page').then((m) => m.default), SettingsNotLoaded);

providePanel('SettingsPage', SettingsPage);

// The modal host of a page without ui/admin (which shows every dialog of
// `activeModal` in its place): this one shows the settings page only.
function SettingsModalHost() {
  const activeModal = useUiStore((s) => s.activeModal);
  if (activeModal !== 'settings') return null;
  return createElement(SettingsPage, {});
}

providePanelStandIn('ModalHost', SettingsModalHost);
