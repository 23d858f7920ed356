// Plugs the session layer into the page's start-up: imported by the main
// module before start-up runs (like every subsystem that brings runtimes,
// stores or views).
import { registerRuntime } from '../shell/startup/runtimes';
import { registerHostModuleLoad } from '../shell/startup/start-app';
import { provideSession } from '../shell/slots/session';
import { TitleBar } from '../shell/layout/title-bar';
import { MainLayout } from '../shell/layout/main-layout';
import { useUiStore } from '../shell/stores/ui-store';
import { useAlertStore } from '../shell/stores/alert-store';
import { useNavStackStore } from '../shell/stores/nav-stack-store';
import { useCustomizationStore } from '../shell/stores/customization-store';
import { registerStore } from '../shell/startup/store-order';
import { restoreAuthStore } from './auth-store';
import { createSessionSlot, deleteLeftDatabasesAtStart, initMatrixRuntime, loadHostHttp } from './session-wiring';
import { registerSessionStore } from './session-links';
import { provideSyncStateStandIn } from './sync-state';
import { followSessionProfile } from './own-profile';

// Before anything opens a database: what an earlier page left goes first.
registerRuntime(deleteLeftDatabasesAtStart);
registerRuntime(initMatrixRuntime);
registerHostModuleLoad(loadHostHttp);
provideSession(createSessionSlot({ TitleBar, MainLayout }));
provideSyncStateStandIn();
registerStore('AuthStore', { create: restoreAuthStore });
followSessionProfile();

// The shell's session stores, reset at sign-out.
// The open dialogs include the alerts still waiting for an OK.
registerSessionStore('UiStore', () => {
  useUiStore.getState().resetState();
  useAlertStore.getState().empty();
});
registerSessionStore('NavStackStore', () => useNavStackStore.getState().resetState());
registerSessionStore('CustomizationStore', () => useCustomizationStore.getState().resetState());
