// The main module's start-up, in order.
import { createRoot } from 'react-dom/client';
import { BrowserRouter } from 'react-router-dom';
import { isHost } from '../host/host-bridge';
import { startLocalisation } from '../i18n/start-localisation';
import { RootErrorBoundary } from '../layout/root-error-boundary';
import { TitleBar } from '../layout/title-bar';
import { loadWindowHandle } from '../platform/window-handle';
import { AppRoutes } from '../routes/app-routes';
import { restoreSettingsStore } from '../stores/settings-store';
import { ThemeProvider } from '../theme/theme-provider';
import { announceAppReady } from './app-ready';
import { BOOT_MARKS, bootMark } from './boot-marks';
import { registerShellStores } from './shell-stores';
import { createStoresInOrder } from './store-order';

type HostModuleLoad = () => Promise<unknown>;

const hostModuleLoads: HostModuleLoad[] = [];

/**
 * Host modules loaded in the background at start (the session layer's HTTP
 * transport). Start-up never waits for them and a failure shows nothing.
 */
export function registerHostModuleLoad(load: HostModuleLoad): void {
  hostModuleLoads.push(load);
}

export function startApp(): void {
  const host = isHost();

  if (host) {
    for (const load of hostModuleLoads) {
      load().catch((err: unknown) => console.warn('[startup] A host module failed to load:', err));
    }
  }

  restoreSettingsStore();
  startLocalisation(host);

  registerShellStores();
  createStoresInOrder({
    AuthStore: () => {
      if (host) void loadWindowHandle();
    },
  });

  const root = document.getElementById('root');
  if (!root) throw new Error('the page has no #root element');
  createRoot(root).render(
    <ThemeProvider>
      <RootErrorBoundary titleBar={host ? <TitleBar /> : undefined}>
        <BrowserRouter>
          <AppRoutes host={host} />
        </BrowserRouter>
      </RootErrorBoundary>
    </ThemeProvider>,
  );
  document.documentElement.dataset.booted = 'true';
  bootMark(BOOT_MARKS.booted);
  announceAppReady();
}
