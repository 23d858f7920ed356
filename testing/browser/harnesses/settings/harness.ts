// The real page, with the settings page reachable from a test (the user
// panel that opens it belongs to the navigation).
import { useUiStore } from '@/shell/stores/ui-store';
import '@/app/main';

(window as unknown as { __openSettings: () => void }).__openSettings = () => useUiStore.getState().openModal('settings');
