// Plugs the settings page into the page: the embedded page of the mobile
// stack, and the full-window page of the modal "settings". The page's module
// is fetched on its first opening only.
import { createElement, lazy, Suspense } from 'react';
import { providePanel, providePanelStandIn } from '@/shell/slots/panels';
import { useUiStore } from '@/shell/stores/ui-store';

const SettingsPage = lazy(() => import('./views/settings-page'));

providePanel('SettingsPage', SettingsPage);

// The modal host of a page without ui/admin (which shows every dialog of
// `activeModal` in its place): this one shows the settings page only.
function SettingsModalHost() {
  const activeModal = useUiStore((s) => s.activeModal);
  if (activeModal !== 'settings') return null;
  return createElement(Suspense, { fallback: null }, createElement(SettingsPage, {}));
}

providePanelStandIn('ModalHost', SettingsModalHost);
