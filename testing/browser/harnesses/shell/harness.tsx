// The shell alone, as a signed-in user sees it: the page's start-up without
// the session layer and the room model. In their place, through the shell's
// slots: a session that is always signed in and shows the main layout, a
// channel list that fails to render and a chat view that works. The
// appearance stores are put on `window` so that a test can change settings
// the way the settings page will.
import '@/assets/styles.css';
import { MainLayout } from '@/shell/layout/main-layout';
import { providePanel } from '@/shell/slots/panels';
import { provideSession } from '@/shell/slots/session';
import { whenRuntimesReady } from '@/shell/startup/runtimes';
import { startApp } from '@/shell/startup/start-app';
import { useCustomizationStore } from '@/shell/stores/customization-store';
import { useSettingsStore } from '@/shell/stores/settings-store';

provideSession({
  hydration: null,
  useIsLoggedIn: () => true,
  useHasClient: () => true,
  LoginPage: () => null,
  MainPage: MainLayout,
});
providePanel('ChannelSidebar', () => {
  throw new Error('channel list exploded');
});
providePanel('ChatView', () => <p data-testid="chat-view">chat works</p>);

Object.assign(window, {
  __shell: { settings: useSettingsStore, customization: useCustomizationStore },
});

await whenRuntimesReady();
startApp();
